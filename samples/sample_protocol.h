// How tests and demos talk to the sample target application.
#ifndef TOVANA_SAMPLE_PROTOCOL_H
#define TOVANA_SAMPLE_PROTOCOL_H

#define TARGET_CLASS "TovanaSampleWindow"
#define TARGET_CLASS_W L"TovanaSampleWindowW"
#define TARGET_MAIN_CLASS "TovanaSampleMain"
#define TARGET_MAIN_TITLE "Tovana Sample"

// Posted to the main window: wParam is one of the commands, lParam its argument.
#define TARGET_COMMAND_MESSAGE "TOVANA_SAMPLE_COMMAND"
enum {
  TARGET_CREATE_WINDOW = 1,              // lParam: a number for the title "Tovana Extra N"
  TARGET_RELEASE_LIBRARY = 2,            // FreeLibrary of tovanahook.dll on the main thread
  TARGET_RELEASE_LIBRARY_ELSEWHERE = 3,  // the same from a worker thread
  TARGET_REPLACE_PROC = 4,               // lParam: a window to subclass with a procedure of our own
  TARGET_HANG = 5,                       // lParam: milliseconds the main thread sleeps
  TARGET_START_THREADS = 6,              // lParam: user-interface threads with two windows each
  TARGET_EXIT = 7,
};

// Sent to the main window; the answer is the value asked for.
#define TARGET_QUERY_MESSAGE "TOVANA_SAMPLE_QUERY"
enum {
  QUERY_LIBRARY_LOADED = 1,
  QUERY_OWN_NCPAINTS = 2,
  QUERY_OWN_SETTEXTS = 3,
  QUERY_OWN_IME_COMMANDS = 4,
  QUERY_WNDPROC_IS_OWN = 5,  // lParam: a window of this process
  QUERY_ALIVE = 6,
};

#define TARGET_IME_COMMAND_MESSAGE 15381

#endif
