// A 1,000-row table of synopses laid out at a new width: each row collapsed to two lines in an
// expanding label (the line-limit test, the button's place, the text giving way to it, the row's
// height), beside the same texts in plain two-line labels measured for the same rows.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "Views/QVExpandingLabel.h"

namespace {
constexpr int kRows = 1000;

// Synopsis-like texts of one to six lines at phone width.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        const char* words[] = {"a",      "thief",   "who",      "steals",   "secrets", "through",  "dreams",  "is",    "offered",
                               "chance", "to",      "have",     "his",      "past",    "erased",   "as",      "payment", "for",
                               "one",    "last",    "job",      "planting", "an",      "idea",     "into",    "the",   "mind",
                               "of",     "heir",    "empire",   "while",    "team",    "descends", "deeper",  "layers", "sleep"};
        std::mt19937 random(7);
        std::uniform_int_distribution<int> length(8, 70), word(0, static_cast<int>(std::size(words)) - 1);
        std::vector<std::string> out;
        for (int i = 0; i < kRows; ++i) {
            std::string text = "Row " + std::to_string(i + 1) + ":";
            for (int n = length(random); n > 0; --n) text += std::string(" ") + words[word(random)];
            out.push_back(text + ".");
        }
        return out;
    }();
    return all;
}

NSAttributes synopsisAttributes() {
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(14)));
    return attributes;
}

struct Setup {
    Setup() {
        CAMediaClock::setFrozen(true);
        UIScreen::mainScreen()->setScale(2);
    }
};

// A width none of the last few iterations used: text views keep their few latest layouts, and a table
// laid out again at a width it just had would measure that cache, not the layout.
CGFloat nextWidth(int& step) {
    step = (step + 1) % 40;
    return 300 + step;
}

// The table's rows stacked at their heights; answers the content height.
template <class Measure>
CGFloat stack(UIView& table, CGFloat width, Measure&& heightOfRow) {
    CGFloat y = 0;
    for (size_t i = 0; i < table.subviews().size(); ++i) {
        UIView& row = *table.subviews()[i];
        row.setFrame(CGRectMake(0, y, width, row.frame().size.height));
        const CGFloat h = heightOfRow(i, width);
        row.setFrame(CGRectMake(0, y, width, h));
        y += h;
    }
    return y;
}

void BM_ExpandingLabels_LayOutTable(benchmark::State& state) {
    static Setup setup;
    auto table = std::make_shared<UIView>(CGRectMake(0, 0, 320, 100));
    std::vector<std::shared_ptr<QVExpandingLabel>> labels;
    for (const auto& text : texts()) {
        auto label = std::make_shared<QVExpandingLabel>(CGRectMake(0, 0, 320, 40));
        label->setTextAttributes(synopsisAttributes());
        label->setTextMode(QVExpandingLabelTextModePlain);
        label->setText(text);
        auto more = std::make_shared<UIButton>(CGRectMake(0, 0, 40, 17));
        more->setTitle_forState("more", UIControlStateNormal);
        label->setMoreButton(more);
        table->addSubview(label);
        labels.push_back(label);
    }
    CGFloat height = 0;
    int step = 0;
    for (auto _ : state) {
        const CGFloat width = nextWidth(step);
        height = stack(*table, width, [&](size_t i, CGFloat w) {
            QVExpandingLabel& label = *labels[i];
            label.layoutIfNeeded();
            return label.heightForWidth(w);
        });
        benchmark::DoNotOptimize(height);
    }
    state.counters["rows"] = kRows;
    state.counters["content_height"] = height;
}
BENCHMARK(BM_ExpandingLabels_LayOutTable)->Unit(benchmark::kMillisecond);

void BM_PlainTwoLineLabels_LayOutTable(benchmark::State& state) {
    static Setup setup;
    auto table = std::make_shared<UIView>(CGRectMake(0, 0, 320, 100));
    std::vector<std::shared_ptr<UILabel>> labels;
    for (const auto& text : texts()) {
        auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 320, 40));
        label->setFont(UIFont::systemFontOfSize(14));
        label->setNumberOfLines(2);
        label->setLineBreakMode(NSLineBreakByTruncatingTail);
        label->setText(text);
        table->addSubview(label);
        labels.push_back(label);
    }
    CGFloat height = 0;
    int step = 0;
    for (auto _ : state) {
        const CGFloat width = nextWidth(step);
        height = stack(*table, width, [&](size_t i, CGFloat w) {
            UILabel& label = *labels[i];
            label.layoutIfNeeded();
            return label.sizeThatFits(CGSizeMake(w, 0)).height;
        });
        benchmark::DoNotOptimize(height);
    }
    state.counters["rows"] = kRows;
    state.counters["content_height"] = height;
}
BENCHMARK(BM_PlainTwoLineLabels_LayOutTable)->Unit(benchmark::kMillisecond);

} // namespace
