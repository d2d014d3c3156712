// Starting another program from an argument list, never through a shell: finding it on a search path and
// giving it a clean start (no input, default signal handling).
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::api {

/// The first executable regular file named `name` in the colon-separated `search_path` (an empty entry is
/// the current folder); a name with a slash is taken as it is.
[[nodiscard]] std::optional<std::string> find_program(std::string_view name, std::string_view search_path);

/// Starts `program` with `argv` and `envp` (both null-terminated): standard input from /dev/null, the signal
/// mask cleared and SIGPIPE back to its default; `stdout_fd`, when not -1, becomes its standard output.
/// With `search`, a `program` without a slash is looked up on this process's PATH, as posix_spawnp does.
/// Gives the child's process id or the errno of the failure.
[[nodiscard]] std::expected<pid_t, int> start_program(const std::string& program, char* const argv[],
                                                      char* const envp[], bool search = false,
                                                      int stdout_fd = -1);

}  // namespace vesk::api
