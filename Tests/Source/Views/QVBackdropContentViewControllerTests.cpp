/*
 * Checks a container that shows one content controller's view on a backdrop view. The cases follow
 * the content through its parent calls, the backdrop style before and after the view is loaded,
 * and the replacement and removal of the content. Installing content is what loads the view, so
 * the order of setting style and content matters in these tests.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIScreen.h"
#include "Views/QVBackdropContentViewController.h"

namespace {

class Child : public UIViewController {
public:
    std::vector<std::string> moves;
    void willMoveToParentViewController(UIViewController* parent) override { moves.push_back(parent ? "will parent" : "will nil"); }
    void didMoveToParentViewController(UIViewController* parent) override { moves.push_back(parent ? "did parent" : "did nil"); }
};

TEST(QVBackdropContentViewControllerTest, HoldsItsContentOnTheBackdrop) {
    auto content = std::make_shared<Child>();
    auto container = QVBackdropContentViewController::initWithContentViewController(content);
    EXPECT_EQ(container->modalPresentationStyle(), 17);
    EXPECT_EQ(container->contentViewController(), content);
    EXPECT_EQ(content->parentViewController(), container);
    // One pair of calls in this order: the content is told before and after it gets its parent,
    // and neither call is doubled.
    EXPECT_EQ(content->moves, (std::vector<std::string>{"will parent", "did parent"}));
    _UIBackdropView* backdrop = container->backdropView();
    ASSERT_NE(backdrop, nullptr) << "installing the content loads the view";
    EXPECT_EQ(backdrop->style(), 2010);
    EXPECT_EQ(backdrop->frame(), UIScreen::mainScreen()->bounds());
    EXPECT_EQ(content->view()->superview(), backdrop->contentView().get());
    EXPECT_EQ(content->view()->frame(), backdrop->contentView()->bounds());
    EXPECT_FALSE(container->metricsEnabled());

    container->setContentViewController(content);
    // Taking the content out and putting it back would have added entries, so a count still at 2
    // shows that neither happened.
    EXPECT_EQ(content->moves.size(), 2u) << "the same content again changes nothing";
}

TEST(QVBackdropContentViewControllerTest, StyleIsStoredUntilTheViewExistsThenTransitions) {
    // Made without content, so nothing has loaded the view yet and the style has no backdrop to go
    // to.
    auto container = std::make_shared<QVBackdropContentViewController>();
    container->setBackdropViewPrivateStyle(2030);
    EXPECT_FALSE(container->isViewLoaded());
    container->setContentViewController(std::make_shared<UIViewController>());
    EXPECT_EQ(container->backdropView()->style(), 2030) << "made with the stored style";
    container->setBackdropViewPrivateStyle(2020);
    EXPECT_EQ(container->backdropView()->style(), 2020);
    // Changes the backdrop directly, so it now has style 1 while the container still remembers
    // 2020. Setting 2020 again must leave the 1 alone, which shows that the setter compares with
    // its stored value and not with the backdrop's.
    container->backdropView()->transitionToPrivateStyle(1);
    container->setBackdropViewPrivateStyle(2020);
    EXPECT_EQ(container->backdropView()->style(), 1) << "an unchanged value sends nothing";
}

TEST(QVBackdropContentViewControllerTest, AReplacedContentLeavesWithItsView) {
    auto first = std::make_shared<Child>(), second = std::make_shared<Child>();
    auto container = QVBackdropContentViewController::initWithContentViewController(first);
    container->setContentViewController(second);
    EXPECT_EQ(first->parentViewController(), nullptr);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(first->moves, (std::vector<std::string>{"will parent", "did parent", "will nil", "did nil"}));
    // One child and not two: the old content has left the list of children as well as the
    // backdrop.
    EXPECT_EQ(container->childViewControllers().size(), 1u);
    EXPECT_EQ(second->view()->superview(), container->backdropView()->contentView().get());
    // Null takes the content away without a successor. The backdrop itself stays, and its content
    // view is read just below.
    container->setContentViewController(nullptr);
    EXPECT_TRUE(container->childViewControllers().empty());
    EXPECT_TRUE(container->backdropView()->contentView()->subviews().empty()) << "nothing on the backdrop";
}

}  // namespace
