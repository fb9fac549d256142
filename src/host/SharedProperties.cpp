/*
 * Holds named groups of values keyed by position. GetOrFill builds each group at most once per
 * name by pairing the store mutex with a per-name fill mutex, so the caller's fill runs without
 * the store lock held.
 */
#include "host/SharedProperties.h"

namespace quenda::host {

Variant SharedPropertyGroup::Get(int position) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(position);
    // A missing position reads as an empty Variant; Has tells it apart from a stored empty value.
    return it == values_.end() ? Variant() : it->second;
}

bool SharedPropertyGroup::Has(int position) const {
    std::lock_guard lock(mutex_);
    return values_.count(position) != 0;
}

void SharedPropertyGroup::Set(int position, Variant value) {
    std::lock_guard lock(mutex_);
    values_[position] = std::move(value);
}

SharedPropertyStore& SharedPropertyStore::Instance() {
    static SharedPropertyStore store;
    return store;
}

std::shared_ptr<SharedPropertyGroup> SharedPropertyStore::GetOrFill(
        const std::string& name, const std::function<void(SharedPropertyGroup&)>& fill, bool* existed) {
    std::shared_ptr<std::mutex> fillLock;
    {
        std::lock_guard lock(mutex_);
        if (auto it = groups_.find(name); it != groups_.end()) {
            if (existed != nullptr)
                *existed = true;
            return it->second;
        }
        // One fill mutex per name, created on first demand and reused by later fills of that name.
        auto& slot = filling_[name];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        fillLock = slot;
    }
    std::lock_guard fillGuard(*fillLock);
    {
        std::lock_guard lock(mutex_);
        // Checked again after the wait, because the thread that held the fill mutex may have
        // published the group meanwhile.
        if (auto it = groups_.find(name); it != groups_.end()) {
            if (existed != nullptr)
                *existed = true;
            return it->second;
        }
    }
    auto group = std::make_shared<SharedPropertyGroup>();
    // If fill raises, nothing is stored and fillGuard releases the mutex, so the next caller runs
    // fill again.
    fill(*group);
    std::lock_guard lock(mutex_);
    groups_[name] = group;
    if (existed != nullptr)
        *existed = false;
    return group;
}

void SharedPropertyStore::Reset() {
    std::lock_guard lock(mutex_);
    groups_.clear();
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace quenda::host
