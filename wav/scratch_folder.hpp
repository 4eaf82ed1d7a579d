// A fresh folder that is the working folder while the object lives; on
// destruction the previous working folder is restored and the folder removed
// with all it holds (write permission given back first where it was taken).
#pragma once

#include <string>

namespace tarnu {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

}  // namespace tarnu
