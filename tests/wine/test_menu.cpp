// The caption button's popup menu, opened by real clicks on the arrow and
// driven by real keys: where it opens, what its items say for each window
// state and host state, what each command tells the host, and that closing
// it without a choice tells the host nothing.
//
// A menu can be read only in the process that shows it, so the items are
// asked of the sample target (QUERY_OPEN_MENU), which sends them back here.
#include "target_queries.h"

namespace {

// ---- reading the open menu (target_queries.h) ---------------------------------

struct ItemWant {
  unsigned id;  // 0: a separator
  const char* text;
  unsigned state;
};

void CheckItems(const MenuReport& got, std::initializer_list<ItemWant> want) {
  REQUIRE_EQ(got.count, static_cast<int>(want.size()));
  int i = 0;
  for (const ItemWant& w : want) {
    const TargetMenuItem& item = got.items[i];
    CHECK_MSG(item.id == w.id, "item %d: id %u, want %u", i + 1, item.id, w.id);
    if (w.id == 0) {
      CHECK_MSG(item.type & MFT_SEPARATOR, "item %d is not a separator", i + 1);
    } else {
      CHECK_MSG(strcmp(item.text, w.text) == 0, "item %d: \"%s\", want \"%s\"", i + 1, item.text, w.text);
      // Highlighting belongs to the menu's loop, not to how the menu was built.
      CHECK_MSG((item.state & ~MFS_HILITE) == w.state, "item %d \"%s\": state %x, want %x", i + 1, item.text,
                item.state, w.state);
      CHECK_MSG(item.type == MFT_STRING, "item %d: type %x", i + 1, item.type);
      CHECK_MSG(item.data == 0, "item %d: data %u", i + 1, item.data);
    }
    ++i;
  }
}

// ---- driving it ----------------------------------------------------------------

// D Down, R Return, E Escape.
void TypeKeys(const char* keys) {
  for (const char* k = keys; *k; ++k) PressKey(*k == 'D' ? VK_DOWN : *k == 'R' ? VK_RETURN : VK_ESCAPE);
}

}  // namespace

// Item texts and states for each window state under each host state that a
// window with a button can have (a host state of 0 takes the button off at
// the window's next message, so no menu opens then). Closing with Escape
// sends nothing.
TEST_CASE(menu_items_follow_window_and_host_state) {
  HostSession s;
  REQUIRE(s.Start());
  struct Row {
    bool shared;
    int global;
    const char* pauseText;
    unsigned pauseState;
  };
  const Row rows[] = {
      {true, TOVANA_SHARING_ON, "Pause And Annotate", MFS_ENABLED},
      {true, TOVANA_SHARING_PAUSED, "Resume Sharing", MFS_ENABLED},
      {true, 5, "", MFS_ENABLED},
      {false, TOVANA_SHARING_ON, "Pause And Annotate", MFS_GRAYED},
      {false, TOVANA_SHARING_PAUSED, "Resume Sharing", MFS_ENABLED},
      {false, 5, "", MFS_ENABLED},
  };
  for (const Row& r : rows) {
    testlib::SetContext("%s, host state %d", r.shared ? "shared" : "not shared", r.global);
    if (!r.shared && LookAt(s.button) != LOOK_START) {
      TovanaSetGlobalScreenShareState(TOVANA_SHARING_ON);
      REQUIRE(MakeNotShared(s));
    }
    TovanaSetGlobalScreenShareState(r.global);
    REQUIRE(OpenButtonMenu(s));
    RECT mr;
    GetWindowRect(FindMenuWindow(s.Process()), &mr);
    CHECK_EQ(mr.left, s.button.anchor.x);
    CHECK_EQ(mr.top, s.button.anchor.y);
    CheckItems(ReadOpenMenu(s.target.main),
               {{21004, r.pauseText, r.pauseState},
                {0, "", 0},
                {21002, "Choose Window to Share...", MFS_ENABLED},
                {21006, r.shared ? "Stop Sharing this Window" : "Start Sharing this Window", MFS_ENABLED},
                {21001, "Stop Screen Sharing", MFS_ENABLED},
                {0, "", 0},
                {21000, "Help ...", MFS_ENABLED}});
    TypeKeys("E");
    REQUIRE(WaitMenuClosed(s.Process()));
    CHECK_EQ(SettledNoteCount(&s.host, s.window), 0);
    CHECK_EQ(LookAt(s.button), r.shared ? LOOK_STOP : LOOK_START);
  }
}

// The menu's top-left corner is the anchor below the button's left edge,
// for a sizing frame, the same window moved (to where no other window of the
// target lies), and a dialog frame.
TEST_CASE(menu_opens_below_the_button) {
  struct Row {
    const char* title;
    int moveX, moveY;  // -1: leave in place
  };
  const Row rows[] = {{TARGET_MAIN_TITLE, -1, -1}, {TARGET_MAIN_TITLE, 300, 760}, {"Tovana Dialog", -1, -1}};
  for (const Row& r : rows) {
    testlib::SetContext("%s at %d,%d", r.title, r.moveX, r.moveY);
    HostSession s;
    REQUIRE(s.Launch("--all"));
    REQUIRE(s.Capture(WaitProcessWindow(s.Process(), r.title)));
    if (r.moveX >= 0) {
      REQUIRE(SetWindowPos(s.window, HWND_TOP, r.moveX, r.moveY, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
      REQUIRE(WAIT_UNTIL(s.Locate() && s.button.window.left == r.moveX, 3000));
      REQUIRE(WaitLook(s.button, LOOK_STOP));
    }
    REQUIRE(OpenButtonMenu(s));
    RECT mr;
    GetWindowRect(FindMenuWindow(s.Process()), &mr);
    CHECK_EQ(mr.left, s.button.anchor.x);
    CHECK_EQ(mr.top, s.button.anchor.y);
    TypeKeys("E");
    CHECK(WaitMenuClosed(s.Process()));
  }
}

namespace {

struct CommandRow {
  const char* name;
  bool shared;      // the window's state when the menu opens
  int global;       // the host's state when the menu opens
  const char* keys;  // typed into the open menu
  DWORD code;       // the one notification expected, 0 for none
  bool withWindow;  // its wParam: the window, or NULL
  ButtonLook after;  // the look afterwards, and while the host is notified
};

// Every command, then Help as a closing mark: the host receives exactly the
// row's notification and then Help's.
void RunCommands(const CommandRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    const CommandRow& r = rows[i];
    testlib::SetContext("%s", r.name);
    HostSession s;
    REQUIRE(s.Start());
    if (!r.shared) REQUIRE(MakeNotShared(s));
    TovanaSetGlobalScreenShareState(r.global);
    LookProbe probe = {&s, r.after};
    WatchLook(&s.host, &probe);
    REQUIRE(OpenButtonMenu(s));
    TypeKeys(r.keys);
    // Return on a grayed item closes Wine's menu without a choice; a menu
    // that stays open instead is closed here.
    if (!WaitMenuClosed(s.Process(), 500)) TypeKeys("E");
    REQUIRE(WaitMenuClosed(s.Process()));
    CHECK(WaitLook(s.button, r.after));
    REQUIRE(ChooseFromButtonMenu(s, DOWNS_HELP));
    WaitNotes(&s.host, r.code ? 2 : 1, 3000);
    HWND w = s.window;
    // The row's own command, then the help command.
    const NoteRow commandThenHelp[] = {{r.code, r.withWindow ? WITH_WINDOW : NO_WINDOW},
                                       {TOVANA_NOTIFY_HELP, WITH_WINDOW}};
    if (r.code)
      CHECK_NOTE_TABLE(&s.host, commandThenHelp, w);
    else
      CHECK_NOTE_TABLE(&s.host, kHelp, w);
    if (r.code) CHECK_MSG(NoteAt(&s.host, 0).probed == static_cast<DWORD>(r.after), "look while notified: %lu",
                          NoteAt(&s.host, 0).probed);
  }
}

}  // namespace

TEST_CASE(menu_commands_notify_the_host) {
  const CommandRow rows[] = {
      {"help", true, TOVANA_SHARING_ON, "DDDDDR", TOVANA_NOTIFY_HELP, true, LOOK_STOP},
      {"stop screen sharing", true, TOVANA_SHARING_ON, "DDDDR", TOVANA_NOTIFY_STOP_SHARING, false, LOOK_STOP},
      {"choose window", true, TOVANA_SHARING_ON, "DDR", TOVANA_NOTIFY_CHOOSE_WINDOW, true, LOOK_STOP},
      {"stop sharing this window", true, TOVANA_SHARING_ON, "DDDR", TOVANA_NOTIFY_STOP_WINDOW, true, LOOK_START},
      {"start sharing this window", false, TOVANA_SHARING_ON, "DDDR", TOVANA_NOTIFY_START_WINDOW, true, LOOK_STOP},
  };
  RunCommands(rows, sizeof rows / sizeof rows[0]);
}

// The first item: pause while sharing, resume while paused (whatever the
// window's state), nothing for a host state outside the three, and nothing
// from Return on the grayed item.
TEST_CASE(pause_and_resume_commands) {
  const CommandRow rows[] = {
      {"pause", true, TOVANA_SHARING_ON, "DR", TOVANA_NOTIFY_PAUSE, true, LOOK_STOP},
      {"resume, shared", true, TOVANA_SHARING_PAUSED, "DR", TOVANA_NOTIFY_RESUME, true, LOOK_STOP},
      {"resume, not shared", false, TOVANA_SHARING_PAUSED, "DR", TOVANA_NOTIFY_RESUME, true, LOOK_START},
      {"host state 5", true, 5, "DR", 0, true, LOOK_STOP},
      {"grayed pause", false, TOVANA_SHARING_ON, "DR", 0, true, LOOK_START},
  };
  RunCommands(rows, sizeof rows / sizeof rows[0]);
}

// Pause/resume decides by the host's state when the menu has closed, not by
// the state the menu was built for.
TEST_CASE(pause_and_resume_read_the_host_state_after_the_menu_closed) {
  struct Row {
    int atOpen, atChoice;
    DWORD code;  // 0: none
  };
  const Row rows[] = {
      {TOVANA_SHARING_ON, TOVANA_SHARING_PAUSED, TOVANA_NOTIFY_RESUME},
      {TOVANA_SHARING_PAUSED, TOVANA_SHARING_ON, TOVANA_NOTIFY_PAUSE},
      {TOVANA_SHARING_ON, 5, 0},
      {TOVANA_SHARING_ON, TOVANA_SHARING_OFF, 0},
  };
  for (const Row& r : rows) {
    testlib::SetContext("%d then %d", r.atOpen, r.atChoice);
    HostSession s;
    REQUIRE(s.Start());
    TovanaSetGlobalScreenShareState(r.atOpen);
    REQUIRE(OpenButtonMenu(s));
    TovanaSetGlobalScreenShareState(r.atChoice);
    TypeKeys("DR");
    REQUIRE(WaitMenuClosed(s.Process()));
    if (r.code) {
      WaitNotes(&s.host, 1, 3000);
      const NoteRow command[] = {{r.code, WITH_WINDOW}};  // the row's own
      CHECK_NOTE_TABLE(&s.host, command, s.window);
    }
    CHECK_EQ(SettledNoteCount(&s.host, s.window), r.code ? 1 : 0);
  }
}

// Escape, WM_CANCELMODE and a click beside the menu close it; nothing is
// sent and the window keeps its state.
TEST_CASE(closing_the_menu_without_a_choice_sends_nothing) {
  HostSession s;
  REQUIRE(s.Start());
  const char* const ways[] = {"escape", "cancel mode", "click outside"};
  for (const char* way : ways) {
    testlib::SetContext("%s", way);
    REQUIRE(OpenButtonMenu(s));
    HWND menu = FindMenuWindow(s.Process());
    if (way[0] == 'e')
      TypeKeys("E");
    else if (way[1] == 'a')
      PostMessageA(menu, WM_CANCELMODE, 0, 0);
    else
      ClickScreen(s.button.window.left + 60, s.button.window.bottom - 30);  // the window's client area
    REQUIRE(WaitMenuClosed(s.Process()));
    CHECK_EQ(SettledNoteCount(&s.host, s.window), 0);
    CHECK_EQ(LookAt(s.button), LOOK_STOP);
  }
  testlib::SetContext("afterwards");
  REQUIRE(ChooseFromButtonMenu(s, DOWNS_HELP));
  WaitNotes(&s.host, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kHelp, s.window);
}

// The window that owns the open menu is closed under it: the menu ends, no
// command is carried out, and the target's other captured window still
// works.
TEST_CASE(window_closed_while_its_menu_is_open) {
  HostSession s;
  REQUIRE(s.Launch());
  Command(s.target.main, TARGET_CREATE_WINDOW, 1);
  HWND extra = WaitProcessWindow(s.Process(), "Tovana Extra 1");
  REQUIRE(extra != NULL);
  REQUIRE(HookAndWait(s.target.main));
  REQUIRE(s.Capture(extra));
  REQUIRE(OpenButtonMenu(s));
  SendBounded(extra, WM_CLOSE, 0, 0);
  CHECK(WAIT_UNTIL(!IsWindow(extra), 3000));
  CHECK(WaitMenuClosed(s.Process()));
  CHECK_EQ(SettledNoteCount(&s.host, s.target.main), 0);
  CHECK_EQ(SendBounded(s.target.main, RegisterWindowMessageA(TARGET_QUERY_MESSAGE), QUERY_ALIVE, 0), 1);

  s.window = s.target.main;
  REQUIRE(s.Locate());
  REQUIRE(ChooseFromButtonMenu(s, DOWNS_HELP));
  WaitNotes(&s.host, 1, 3000);
  CHECK_NOTE_TABLE(&s.host, kHelp, s.target.main);
}

TESTLIB_MAIN
