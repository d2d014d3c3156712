// vesk-ballistic: the window program.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/strings.h"
#include "api/time_zone.h"
#include "ui/app.h"
#include "ui/app_dir.h"

namespace vesk {

int main(int argc, char** argv) {
    api::settle_time_zone();
    std::vector<std::string> args(argv, argv + argc);
    // Help, version and a mistyped option are answered before the app folder is looked for, so none of
    // them makes a folder or a settings file.
    const auto asked = ui::app::read_request(args);
    if (!asked) {
        fmt::print(stderr, "Error: {}\nRun 'vesk-ballistic --help' for the options.\n",
                   api::printable_text(asked.error()));
        return 2;
    }
    if (*asked == ui::app::Asked::Help) {
        fmt::print("{}", ui::app::help_text());
        return 0;
    }
    if (*asked == ui::app::Asked::Version) {
        fmt::print("{}", ui::app::version_text());
        return 0;
    }
    // With no home folder named anywhere there is no place for the settings: said before a window opens.
    if (const auto found = ui::app_dir::find(); found.folder.empty()) {
        fmt::print(stderr, "Error: {}\n", found.failure);
        return 1;
    }
    auto ran = ui::app::run(args);
    if (!ran) {
        fmt::print(stderr, "Error: {}\n{}\n", ran.error(), ui::app::kNoWindowHint);
        return 1;
    }
    return 0;
}

}  // namespace vesk

int main(int argc, char** argv) {
    return vesk::main(argc, argv);
}
