// The peer tools (7zz, unzip, bsdtar, lha, arj...) that tests compare the library with. They
// run on Linux. Under Wine they are not there, so the Windows tests replay what the same
// test recorded natively just before: each call's exit status, its standard output and the
// files it wrote into the test's temporary folders.
//   VEK_PEER_RECORD=folder  run the tools and record every call into folder
//   VEK_PEER_REPLAY=folder  run nothing; answer every call from the recording
// With neither, Linux runs the tools and Windows has none.
#pragma once

#include <string>

namespace test_support::peer {

// Whether the tool is installed (or was, when the recording was made).
bool Have(const std::string& tool);
// Runs command through the shell with its output discarded; the exit status, 0 on success
// and non-zero when it failed or could not run.
int Run(const std::string& command);
// Runs command through the shell; its standard output.
std::string Capture(const std::string& command);

// Where links cannot be made (Windows), a link a peer made comes back as a file holding its
// target; these tell such a file from others, and read a link's target either way.
bool IsLink(const std::string& path);
std::string LinkTarget(const std::string& path);
// Only such a file: what a tree of the files a peer wrote leaves out, as a link it made to
// nothing there would be.
bool ReplayedLink(const std::string& path);

}  // namespace test_support::peer
