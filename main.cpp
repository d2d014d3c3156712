// vesk-ballistic: the window program.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/app.h"

namespace vesk {

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    auto ran = ui::app::run(args);
    if (!ran) {
        fmt::print(stderr, "Error: {}\n", ran.error());
        return 1;
    }
    return 0;
}

}  // namespace vesk

int main(int argc, char** argv) {
    return vesk::main(argc, argv);
}
