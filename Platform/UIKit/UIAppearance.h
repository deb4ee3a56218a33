#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The appearance proxy of a class (the platform's `+appearance`): the setters called on it are
// recorded, and each new instance of the class (and of its subclasses) gets them applied when it is
// made, in the order they were first recorded; a setter recorded again for the same key (property and
// state) replaces its earlier value. What an instance sets on itself afterwards wins. Instances
// made before a setter was recorded keep their look. Main thread only.
template <class T>
class UIAppearanceRecorder {
public:
    void applyTo(T& target) const {
        auto entries = entries_;
        for (auto& entry : entries) entry.second(target);
    }
    bool isEmpty() const { return entries_.empty(); }
    // Forgets every recorded setter (tests).
    void removeAllRecordedSetters() { entries_.clear(); }

protected:
    void record(const std::string& key, std::function<void(T&)> apply) {
        for (auto& entry : entries_)
            if (entry.first == key) {
                entry.second = std::move(apply);
                return;
            }
        entries_.emplace_back(key, std::move(apply));
    }

private:
    std::vector<std::pair<std::string, std::function<void(T&)>>> entries_;
};
