/*
 * Loads a plug-in shared library by path, with LoadLibraryA on Windows or dlopen elsewhere, and
 * finds its macro_main entry. Call then invokes that entry with eight words and a host function
 * table. The catalog, looked up by the file's base name, decides the table size; a name it does
 * not list keeps the default vectorWords_. Import interposition runs after loading, but only when
 * both the caller and the global switch allow it.
 */
#include "host/plugin.h"

#include "host/catalog.h"
#include "host/faults.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

bool interpositionAllowed = true;
LoadFailureNote loadFailureNote = nullptr;

// An optional hook may add text to a load error, given the path.
std::string WithNote(std::string error, const std::string& path) {
  return loadFailureNote == nullptr ? error : error + loadFailureNote(path);
}

}  // namespace

void AllowInterposition(bool allowed) { interpositionAllowed = allowed; }

void SetLoadFailureNote(LoadFailureNote note) { loadFailureNote = note; }

std::string PluginFileName(const std::string& name) {
#if defined(_WIN32)
  return name + ".dll";
#else
  return name + ".so";
#endif
}

// On Windows an absolute POSIX path is mapped to drive Z: with backslashes, so "/tmp/a.dll"
// becomes "Z:\tmp\a.dll". Other paths, and every path on other platforms, pass unchanged.
std::string NativePath(const std::string& path) {
#if defined(_WIN32)
  if (!path.empty() && path[0] == '/') {
    std::string p = "Z:" + path;
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }
#endif
  return path;
}

// Strips the folders and the last extension: "dir/mod.v2.so" gives "mod.v2".
std::string PluginNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string* error, bool interpose) {
  std::unique_ptr<Plugin> p(new Plugin());
  p->name_ = PluginNameOf(path);
  if (const CatalogEntry* e = FindDeliverable(p->name_)) {
    p->vectorWords_ = e->vectorWords;
    p->known_ = true;
  }
  std::string native = NativePath(path);
#if defined(_WIN32)
  HMODULE m = LoadLibraryA(native.c_str());
  if (m == nullptr) {
    if (error) {
      *error =
          WithNote("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")", path);
    }
    return nullptr;
  }
  p->handle_ = m;
  p->entry_ = reinterpret_cast<void*>(GetProcAddress(m, "macro_main"));
#else
  void* h = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    if (error) *error = WithNote(dlerror(), path);
    return nullptr;
  }
  p->handle_ = h;
  p->entry_ = dlsym(h, "macro_main");
#endif
  // Returning here destroys p, and its destructor unloads the library already opened.
  if (p->entry_ == nullptr) {
    if (error) *error = path + " has no macro_main";
    return nullptr;
  }
  if (interpose && interpositionAllowed) {
    p->interposed_ = InterposeImports(p->handle_, error);
    // A negative count from InterposeImports makes the load fail.
    if (p->interposed_ < 0) return nullptr;
  }
  return p;
}

Plugin::~Plugin() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
}

// Makes the panel current first, so host callbacks made during the call reach it. With
// hostPointers set, words 4 and 6 carry the addresses of the panel's transmit flag and record
// buffer, which the plug-in can write through.
int Plugin::Call(Panel& panel, const MacroCall& call) {
  panel.MakeCurrent();
  MacroWord w[8];
  for (int i = 0; i < 8; ++i) w[i] = call.word[i];
  if (call.hostPointers) {
    w[4] = reinterpret_cast<MacroWord>(&panel.transmitFlag);
    w[6] = reinterpret_cast<MacroWord>(panel.record.data());
  }
  if (vectorWords_ == kBasicVectorWords) {
    auto fn = reinterpret_cast<MacroMainBasic>(entry_);
    return fn(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], panel.BasicVector());
  }
  auto fn = reinterpret_cast<MacroMainExtended>(entry_);
  return fn(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], panel.ExtendedVector());
}

}  // namespace host
