// The failures the plan and the watch alike can meet, each worded once.
#pragma once

// The rate of a busy wait could not be measured: what names the rate ("the
// busy-wait rate"), why the measurement failed. Returns: the failure status.
int fail_unmeasured(const char* what, const char* why);

// The run's output could not be sent away from the tool's own, for the
// reason error (an errno value). Returns: the failure status.
int fail_undiverted(int error);

// The file name could not be written, why says why. Returns: the failure
// status.
int fail_unwritten(const char* name, const char* why);
