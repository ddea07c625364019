/*
 * Bounded queue of entries addressed by serial; the first serial is derived from end_ and the
 * queue's size, so both change under one mutex.
 */
#include "TrafficLog.h"

#include <utility>

void TrafficLog::Add(TrafficEntry entry)
{
    const std::lock_guard guard(mutex_);
    entries_.push_back(std::move(entry));
    ++end_;
    while (entries_.size() > static_cast<std::size_t>(capacity_))
        entries_.pop_front();
}

void TrafficLog::Clear()
{
    const std::lock_guard guard(mutex_);
    // end_ stays as it was, so serials are not reused and Range() becomes the empty [end_, end_).
    entries_.clear();
}

std::pair<std::uint64_t, std::uint64_t> TrafficLog::Range() const
{
    const std::lock_guard guard(mutex_);
    return {end_ - entries_.size(), end_};
}

std::optional<TrafficEntry> TrafficLog::At(std::uint64_t serial) const
{
    const std::lock_guard guard(mutex_);
    // With end_ 10001 and 10000 entries kept, first is 1 and serial 0 has gone.
    const std::uint64_t first = end_ - entries_.size();
    if (serial < first || serial >= end_)
        return std::nullopt;
    return entries_[static_cast<std::size_t>(serial - first)];
}

std::vector<TrafficEntry> TrafficLog::Entries() const
{
    const std::lock_guard guard(mutex_);
    return {entries_.begin(), entries_.end()};
}
