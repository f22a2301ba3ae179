#pragma once

/** Whether the program was started as a plug-in scan child (slot/ScanCommand.h): the
    scan switch first, with exactly three items after it. */
bool isScanChildStart (int argc, const char* const* argv);

/** The scan child's own start-up, in place of the standalone application's: JUCE's
    message manager and the processor as the standalone program makes it, whose
    constructor examines the file, writes its answer and ends the process with code 0.
    JUCE's standalone application would add its window to the desktop before it builds
    the processor, which needs a display; this opens no window, no audio device and no
    settings file. Returns 1 only if the processor did not end the process. */
int runScanChild (int argc, const char* argv[]);
