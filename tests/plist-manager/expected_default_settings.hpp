// The settings file as the tool writes it with the default values, written out in full: the one
// copy that the plist manager's unit test and the heal's system test compare with.
#pragma once

namespace kelvarin::testing {

inline constexpr char kExpectedDefaultSettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "\t<dict>\n"
    "\t\t<key>ALLOW_AUTOMATIC_SYSTEM_DIAGNOSIS_CREATION</key>\n"
    "\t\t<false/>\n"
    "\t\t<key>MAX_NUMBER_OF_REPORTS</key>\n"
    "\t\t<integer>5</integer>\n"
    "\t</dict>\n"
    "</plist>";

}  // namespace kelvarin::testing
