// A hash map whose entries lapse, for tables that must forget what was left alone long enough
// without sweeping themselves whole. Each change of an entry says when the entry lapses (the
// caller decides it from the value); a lapsed entry may be dropped at any time, and dropLapsed
// drops a bounded number of them a call, so that a table's upkeep does not grow with its size.
//
// The entries wait in lines, one line for each distance between a change and the lapse time it
// gave; a changed entry goes to the back of the line of its new distance. Since time only moves
// forward, each line is in the order its entries lapse, and its lapsed entries stand at its
// front, where dropLapsed finds them without looking at the others. The lines are as many as the
// distances the callers give (a handful where they come from a few fixed durations), at most
// kMostLines: past that, a new distance is taken by the line of the nearest shorter one, whose
// distance grows to it, or, shorter than all, joins the shortest line, and an entry is kept for
// its line's distance. A line's distance never shrinks, so its order holds, and an entry is only
// ever kept longer than it needs, never dropped before it lapsed.
//
// A caller that changes at most one entry between two calls of dropLapsed that may drop two or
// more keeps the map bounded by what has not lapsed: after each such pair the map holds no
// lapsed entry, or fewer entries than before (entries that lapsed together drain a few a call).
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <unordered_map>
#include <vector>

namespace bvs {

template <class Key, class Value, class Hash = std::hash<Key>> class LapsingMap {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    /// The value of `key`, or null when the map holds none (it may hold one that has lapsed).
    const Value* find(const Key& key) const {
        const auto at = entries_.find(key);
        return at == entries_.end() ? nullptr : &at->second.value;
    }

    /// Changes the value of `key` (a default value when the map holds none) at `now` by
    /// `change`, a function of the value that gives the time the changed value lapses at.
    template <class Change> void change(const Key& key, TimePoint now, Change&& change) {
        const auto [at, added] = entries_.try_emplace(key);
        Entry& entry = at->second;
        try {
            const TimePoint lapse = change(entry.value);
            const std::size_t line = lineOf(lapse - now);
            std::list<const Key*>& waiting = lines_[line].entries;
            if (added)
                entry.place = waiting.insert(waiting.end(), &at->first);
            else
                waiting.splice(waiting.end(), lines_[entry.line].entries, entry.place);
            // At or after the lapse time given: the line's distance is at least its own.
            entry.lapse = now + lines_[line].distance;
            entry.line = line;
        } catch (...) {
            if (added) entries_.erase(at); // an entry is never left out of the lines
            throw;
        }
    }

    /// Removes the entry of `key`, if any.
    void erase(const Key& key) {
        const auto at = entries_.find(key);
        if (at == entries_.end()) return;
        lines_[at->second.line].entries.erase(at->second.place);
        entries_.erase(at);
    }

    /// Drops at most `most` of the entries lapsed by `now`, those that lapsed first before
    /// others of their line.
    void dropLapsed(TimePoint now, std::size_t most) {
        for (Line& line : lines_) {
            while (most > 0 && !line.entries.empty()) {
                const auto at = entries_.find(*line.entries.front());
                if (at->second.lapse > now) break;
                line.entries.pop_front();
                entries_.erase(at);
                --most;
            }
        }
    }

    /// Removes every entry.
    void clear() {
        entries_.clear();
        lines_.clear();
    }

    /// The entries held, lapsed or not.
    std::size_t size() const { return entries_.size(); }

  private:
    using Duration = TimePoint::duration;
    using Place = typename std::list<const Key*>::iterator;

    /// A value with its lapse time and its place in its line.
    struct Entry {
        Value value{};        ///< what the caller keeps
        TimePoint lapse{};    ///< the value may be dropped from this time on (its line's time)
        std::size_t line = 0; ///< the line it waits in
        Place place{};        ///< where it waits there
    };
    /// The entries whose lapse time lay one distance after their last change, in order.
    struct Line {
        Duration distance{};             ///< from a change to the lapse time it gave
        std::list<const Key*> entries{}; ///< the keys (held by entries_), first to lapse first
    };

    /// The most lines kept; past them a line takes a further distance.
    static constexpr std::size_t kMostLines = 64;

    /// The line of the entries lapsing `distance` after their change, made when new: past
    /// kMostLines the line of the nearest shorter distance, whose distance grows to `distance`
    /// (its earlier entries still lapse before anything added from now on, so its order holds),
    /// or, shorter than every line, the shortest line.
    std::size_t lineOf(Duration distance) {
        std::size_t shorter = lines_.size(), shortest = 0;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].distance == distance) return i;
            if (lines_[i].distance < lines_[shortest].distance) shortest = i;
            if (lines_[i].distance < distance &&
                (shorter == lines_.size() || lines_[i].distance > lines_[shorter].distance))
                shorter = i;
        }
        if (lines_.size() < kMostLines) {
            lines_.push_back(Line{distance, {}});
            return lines_.size() - 1;
        }
        if (shorter == lines_.size()) return shortest;
        lines_[shorter].distance = distance;
        return shorter;
    }

    std::unordered_map<Key, Entry, Hash> entries_; ///< the entries (their keys do not move)
    std::vector<Line> lines_;                      ///< the entries by distance, in lapse order
};

} // namespace bvs
