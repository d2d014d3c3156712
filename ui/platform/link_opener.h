// Web and mail addresses handed to the desktop's opener, xdg-open: started from an argument list, never
// through a shell, and watched without holding up the window, so that one it couldn't open can be told.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/shell.h"

namespace vesk::ui::platform {

class LinkOpener {
  public:
    /// The opener's program name, looked for on the search path.
    static constexpr const char* kProgram = "xdg-open";

    /// `search_path` is where the opener is looked for: the PATH variable, colon-separated.
    explicit LinkOpener(std::string search_path);
    /// Openers still running go on; their end is no longer told.
    ~LinkOpener();
    LinkOpener(const LinkOpener&) = delete;
    LinkOpener& operator=(const LinkOpener&) = delete;

    /// Hands `url` to the opener as its one argument and returns without waiting for it. False when the
    /// opener can't be started; that failure is also among the next `take_failures`.
    bool open(const std::string& url);
    /// Called when an opener has ended or couldn't start, from another thread for one that ended.
    void set_waker(std::function<void()> wake);
    /// The addresses that couldn't be opened since the last call, in the order their openers ended.
    [[nodiscard]] std::vector<LinkFailure> take_failures();

  private:
    struct Shared;
    static void tell(const std::shared_ptr<Shared>& shared, std::optional<LinkFailure> failure);

    std::string search_path_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vesk::ui::platform
