#pragma once
// The modal message dialog: a caption, an icon, a text and a row of buttons,
// centred on the screen. Unlike MessageBoxA it honours a cancel button on Esc
// with any set of buttons.

#include <string>
#include <string_view>
#include <vector>

enum class TMsgDlgIcon { None, Error, Warning, Information, Question };

// The window class of the dialog, for drivers that look for it.
inline constexpr char kMessageDialogClass[] = "TMessageForm";

// Shows the dialog and returns the index of the button chosen. Enter clicks
// the button that has the focus, which is defaultButton when the dialog
// opens; Esc, the close box and Alt+F4 choose cancelButton. The owner is the
// active window, which stays disabled while the dialog runs.
int MessageDlg(std::string_view caption, std::string_view text, TMsgDlgIcon icon,
               const std::vector<std::string>& buttons, int defaultButton, int cancelButton);
// The same with details under the text: their lines in a read-only box, each
// whole (wrapped where it is long), that scrolls when they are more than
// fit, so that a long list is all there however many lines it has.
int MessageDlg(std::string_view caption, std::string_view text, std::string_view details,
               TMsgDlgIcon icon, const std::vector<std::string>& buttons, int defaultButton,
               int cancelButton);
