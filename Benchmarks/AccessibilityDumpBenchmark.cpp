// Reading and dumping a 500-element screen as the screen reader does, with none of the
// accessibility categories installed, then with every one of them (the application's and the
// framework's). The goal: the dump with categories within twice the time of the one without.
// The categories stay installed once in, so the benchmark without them runs first.

#include <benchmark/benchmark.h>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilityInitialize.h"
#include "Hosts/AccessibilityInspector.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIWindow.h"

namespace {

constexpr int kDumpRows = 50;
constexpr int kDumpCellsPerRow = 5;  // each cell: a label and a button

// 50 rows of 5 grouped cells, each holding a label and a button (500 elements), a few of them
// tagged the way the application tags its views so the categories have work to do.
std::shared_ptr<UIWindow> makeDumpScreen() {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 50 * kDumpRows));
    window->makeKeyAndVisible();
    for (int row = 0; row < kDumpRows; ++row) {
        auto line = std::make_shared<UIView>(CGRectMake(0, 50.0 * row, 375, 50));
        if (row % 10 == 0) qvaxSetIdentification(line.get(), "ContainerView");
        for (int cell = 0; cell < kDumpCellsPerRow; ++cell) {
            auto box = std::make_shared<UIView>(CGRectMake(75.0 * cell, 0, 75, 50));
            auto label = std::make_shared<UILabel>(CGRectMake(2, 2, 71, 20));
            label->setText("Row " + std::to_string(row) + " cell " + std::to_string(cell));
            auto button = UIButton::buttonWithType(UIButtonTypeCustom);
            button->setFrame(CGRectMake(2, 26, 71, 22));
            button->setTitle_forState(cell % 2 ? "7:05 PM" : "9:40 PM", UIControlStateNormal);
            if (cell == 0) qvaxSetIdentification(button.get(), "ShowTimes");
            box->addSubview(label);
            box->addSubview(button);
            line->addSubview(box);
        }
        window->addSubview(line);
    }
    window->layoutIfNeeded();
    return window;
}

void dumpScreen(benchmark::State& state) {
    auto window = makeDumpScreen();
    size_t elements = 0;
    for (auto _ : state) {
        const auto read = UIAccessibilityReadScreen(window.get());
        elements = read.size();
        benchmark::DoNotOptimize(AccessibilityInspector::textDump(read, {}));
    }
    state.counters["elements"] = static_cast<double>(elements);
}

void AccessibilityDumpWithoutCategories(benchmark::State& state) { dumpScreen(state); }

void AccessibilityDumpWithEveryCategory(benchmark::State& state) {
    PJAccessibilityInstallSafeCategories();
    QVAccessibilityInitialize();
    dumpScreen(state);
}

}  // namespace

BENCHMARK(AccessibilityDumpWithoutCategories)->Unit(benchmark::kMillisecond);
BENCHMARK(AccessibilityDumpWithEveryCategory)->Unit(benchmark::kMillisecond);
