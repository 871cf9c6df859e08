// Loads the measuring module: beside the tool's own binary (the build tree),
// else in the library folder of the prefix the tool is installed in.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "tools/text_widths.h"

#ifndef TIRVASOL_MODULE_DIR  // relative to the prefix
#define TIRVASOL_MODULE_DIR "lib/tirvasol"
#endif

namespace cookietool {

bool TextWidths::open(std::string* why) {
    std::string self(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    self.resize(n > 0 ? size_t(n) : 0);
    const std::string bindir = self.substr(0, self.rfind('/') + 1);
    void* module = nullptr;
    std::string tried;
    for (const std::string& path :
         {bindir + "tirvasol-text.so", bindir + "../" TIRVASOL_MODULE_DIR "/tirvasol-text.so"}) {
        if (access(path.c_str(), R_OK) != 0) continue;
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) break;
        tried = dlerror();
    }
    if (!module) {
        *why = tried.empty() ? "the measuring module tirvasol-text.so is not installed" : tried;
        return false;
    }
    auto open = reinterpret_cast<decltype(&tirvasol_text_open)>(dlsym(module, "tirvasol_text_open"));
    width_ = reinterpret_cast<decltype(&tirvasol_text_width)>(dlsym(module, "tirvasol_text_width"));
    if (!open || !width_) {
        *why = "the measuring module tirvasol-text.so is broken";
        return false;
    }
    char name[200] = "", error[400] = "";
    window_ = open(96, name, sizeof name, error, sizeof error);
    if (window_ < 0) {
        *why = error;
        return false;
    }
    font_ = name;
    return true;
}

}  // namespace cookietool
