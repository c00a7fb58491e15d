// Module files loaded from Python: one loaded module per file, whoever asks for it, so that the host's
// one lock per loaded module keeps calls into the file from overlapping.
#pragma once

#include <korvan/host.hpp>

#include <memory>
#include <string>

namespace korvan::python {

// The module file built with this extension (when it runs from the build tree) or installed with it.
std::string defaultModulePath();

// The file `path` names (the default when empty), made absolute: a bare file name is a file here, never
// a name for the dynamic loader to search.
std::string absoluteModulePath(const std::string& path);

// The file `path` names (the default when empty) as loadShared knows it: absolute, links resolved.
std::string canonicalModulePath(const std::string& path);

// The loaded module of `path` (the default when empty); LoadError when it cannot be loaded.
std::shared_ptr<LoadedModule> loadShared(const std::string& path);

// The file a module loaded by loadShared was loaded from (with the GIL held).
std::string pathOf(const LoadedModule& module);

}  // namespace korvan::python
