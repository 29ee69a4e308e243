// How the plan tool speaks on standard error: one line, after its name, as
// coreutils do, and on a misuse the pointer to --help.
#pragma once

// The name the tool's messages, usage and help are given under, whatever
// path it was started by.
inline constexpr const char* tool_name = "quillobrantix-plan";

// The exit statuses: a failure, and a command line the tool refused.
inline constexpr int status_failure = 1;
inline constexpr int status_misuse = 2;

// Writes "quillobrantix-plan: ", the message formatted as printf does, and a
// newline on standard error: a notice, or the words of a failure.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says the message, and on a misuse (status_misuse) the line that points to
// --help after it. Returns: status, for the caller to exit with.
int fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
