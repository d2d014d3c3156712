#include "ui/platform/file_dialog.h"

namespace vesk::ui::platform {
namespace {

// Placeholder until the desktop's dialogs are wired in: every call says no dialog is available.
class NoDialogs final : public FileDialogs {
  public:
    DialogAnswer open_file(const OpenFileRequest&) override { return none(); }
    DialogAnswer save_file(const SaveFileRequest&) override { return none(); }
    DialogAnswer pick_folder(const FolderRequest&) override { return none(); }

  private:
    static DialogAnswer none() {
        return std::unexpected(std::string("No file dialog is available: install zenity or kdialog."));
    }
};

}  // namespace

std::unique_ptr<FileDialogs> system_file_dialogs() {
    return std::make_unique<NoDialogs>();
}

}  // namespace vesk::ui::platform
