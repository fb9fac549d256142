#pragma once
// The host's process-wide shared-property store: named groups of values by position. The system keeps only
// the data-type cache here.
#include "core/Variant.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quenda::host {

class SharedPropertyGroup {
public:
    Variant Get(int position) const;
    bool Has(int position) const;
    void Set(int position, Variant value);

private:
    mutable std::mutex mutex_; // held only while one value is read or written
    std::map<int, Variant> values_;
};

class SharedPropertyStore {
public:
    static SharedPropertyStore& Instance();
    // The group of that name, filled by `fill` exactly once: a thread that asks while another fills waits, so
    // nobody ever sees a half-filled group. A fill that raises leaves no group behind.
    std::shared_ptr<SharedPropertyGroup>
    GetOrFill(const std::string& name, const std::function<void(SharedPropertyGroup&)>& fill, bool* existed = nullptr);
    // For tests: drops every group.
    void Reset();

    // Changes with every Reset: what was read from a group before may be stale once it moved.
    uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> generation_{0};
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SharedPropertyGroup>> groups_;
    std::map<std::string, std::shared_ptr<std::mutex>> filling_;
};

} // namespace quenda::host
