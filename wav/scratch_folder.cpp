#include "wav/scratch_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tarnu {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
    previous_ = fs::current_path().string();
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = tmpl;
    fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    for (auto& e : fs::recursive_directory_iterator(path_, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

}  // namespace tarnu
