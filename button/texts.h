// The button's texts as the user reads them: its captions and the menu items
// it rewrites are loaded as wide-character text, so that every language
// shows its own letters whatever the process's ANSI code page.
#ifndef TOVANA_TEXTS_H
#define TOVANA_TEXTS_H

// Characters in every buffer a text is loaded into, its terminating NUL
// included: room for more than twice the longest string of any language.
enum { BUTTON_TEXT_CHARS = 128 };

// Whether the start caption gives the button its width: it does when it has
// strictly more characters than the stop caption.
inline bool MeasuresStartCaption(int startChars, int stopChars) { return startChars > stopChars; }

#endif
