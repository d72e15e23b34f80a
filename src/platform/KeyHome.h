#pragma once
// A place that keeps the per-user key protecting stored secrets.
#include <string>

namespace vm {

class KeyHome {
  public:
    virtual ~KeyHome() = default;
    // True with the key when one is kept here. False with an empty `err` when
    // none is kept yet; false with `err` set when the home could not be read.
    virtual bool load(std::string& key, std::string& err) = 0;
    // Keeps `key` here, replacing nothing that exists (callers load first).
    virtual bool save(const std::string& key, std::string& err) = 0;
    // For log lines: which home this is (never the key).
    virtual std::string describe() const = 0;
};

}  // namespace vm
