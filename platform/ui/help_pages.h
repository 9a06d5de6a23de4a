#pragma once
// Help pages: one HTML page per topic name in the help folder, opened in the desktop's browser,
// else in a window of the program's own.
#include <functional>
#include <string>
#include <vector>

namespace vd::ui {

// The program folder's "resources/help" unless set.
std::string HelpFolder();
void SetHelpFolder(const std::string& folder);

// The topic of the help pages' index, their first page.
inline constexpr char kHelpIndexTopic[] = "index";

// The page of a topic (folder + "/" + topic + ".html"; a topic may carry ".htm" or ".html");
// empty for a name that is not a plain file name of letters, digits, '_', '-' and '.' (so it
// cannot leave the folder).
std::string HelpPagePath(const std::string& topic);

// How documents are handed to the desktop: vd::os::OpenDocument unless replaced. Returns the
// opener replaced (empty for the default); an empty opener restores the default.
using DocumentOpener = std::function<bool(const std::string& path)>;
DocumentOpener SetDocumentOpener(DocumentOpener opener);

// Hands a file or web address to the desktop through the opener. When nothing could open it
// (the desktop's opener could not start, or ended with a failure: no browser, say) the user is
// told which file or address it was, so that they can open it themselves.
bool OpenDocument(const std::string& path_or_url);
// Starts a program of the desktop's that takes a document of the user's on (the mail client's
// "xdg-email"), without waiting for it; what it prints is discarded. When it is missing (an empty program), could not start
// or ended with a failure, the user hears failure_text, as for OpenDocument.
bool RunDesktopProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& failure_text, const std::string& caption);
// True while documents handed to the desktop may still turn out not to open (their openers
// run, or the user is yet to hear of a failure).
bool DesktopOpenersPending();

// The object name of the program's own help window, which shows a page the desktop could not
// (no web browser); its title is the page's.
inline constexpr char kHelpWindowName[] = "help_window";

// Opens the topic's page (in the program's help window, in front of its main window, when the
// desktop has no browser: at once, or once the desktop's opener has failed at it); false when
// the page does not exist or could not be opened. Without
// the page (a missing one, or a name that would leave the folder) the user is told so and the
// index opens instead; without an index, that the help is not installed.
bool OpenHelpTopic(const std::string& topic);

}  // namespace vd::ui
