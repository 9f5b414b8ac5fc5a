// The headless front end: plays a key script on stepped virtual time, writes the sound to a
// WAV file and the pictures with the sound to a video file if asked.
#pragma once

#include "frontend/headless/key_script.h"
#include "frontend/launcher.h"
#include "frontend/options.h"
#include "frontend/video/video_recorder.h"

#include <vector>

namespace kavo {

// Runs the program on an attached machine. Exit status: the program's, or 2 when the script
// ended first and the program was stopped, or 1 when a file could not be written. With a
// video the run goes on after the script until the video ends (video_source says when the
// music is over): 0 then, 130 when Ctrl-C ended it.
int RunHeadless(Machine& machine, const LauncherOptions& options,
                const std::vector<ScriptCommand>& script, const ProgramEntry& program,
                const VideoSource& video_source = {});

}  // namespace kavo
