/*
 * Replaces methods at run time on a small class tree and checks which body answers. A call to
 * label or kindName first looks for an installed implementation and falls back on the compiled
 * body; installMethod returns the implementation it displaced, so that a replacement can call on
 * to it. The tests stack such replacements on a class and its subclass, route super calls through
 * a holder class, and cover class methods and mismatched signatures.
 */
#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "Foundation/NSObject.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"

namespace {

// A small view tree whose accessibility label may be replaced at run time.
class MTView : public NSObject {
public:
    std::string label() const {
        // Looked up afresh on every call, starting from the receiver, so an install also takes
        // effect for objects that already exist.
        if (auto imp = objc::lookup<&MTView::label>(this, "label")) return (*imp)(*this);
        return compiledLabel();
    }
    // Virtual so that the fallback follows the receiver's real type: an MTLabel called through
    // label() answers "label:view".
    virtual std::string compiledLabel() const { return "view"; }
    std::string tag;

    static std::string kindName() {
        // A static function has no receiver, so the class object takes its place both in the
        // lookup and as the argument.
        if (auto imp = objc::lookupClassMethod<objc::SignatureOf<&MTView::kindName>>(OBJC_CLASS(MTView), "kindName"))
            return (*imp)(*OBJC_CLASS(MTView));
        return "compiled";
    }
};
class MTLabel : public MTView {
public:
    std::string compiledLabel() const override { return "label:" + MTView::compiledLabel(); }
};
class MTButton : public MTView {};
class MTSwitch : public MTView {};

using LabelSig = objc::SignatureOf<&MTView::label>;

}  // namespace

OBJC_REGISTER_CLASS(MTView, NSObject);
OBJC_REGISTER_CLASS(MTLabel, MTView);
OBJC_REGISTER_CLASS(MTButton, MTView);
OBJC_REGISTER_CLASS(MTSwitch, MTView);

class Methods : public ::testing::Test {
protected:
    // Installed methods are process-wide: each test takes its own off again.
    void TearDown() override {
        // The last name is the holder class that one of the tests registers; it gets a method of
        // its own, which has to go as well.
        for (const char* name : {"MTView", "MTLabel", "MTButton", "MTSwitch", "MTLabelAccessibility_super"})
            for (auto kind : {objc::MethodKind::Instance, objc::MethodKind::Class})
                for (const auto& [selector, imp] : objc::methodList(NSClassFromString(name), kind))
                    objc::installMethod(NSClassFromString(name), selector, objc::IMP(), kind);
    }
};

TEST_F(Methods, CompiledBodiesAnswerWhenNothingIsInstalled) {
    MTLabel label;
    EXPECT_EQ(label.label(), "label:view");
    EXPECT_EQ(MTView::kindName(), "compiled");
    EXPECT_FALSE(objc::getMethod(OBJC_CLASS(MTLabel), "label"));
}

TEST_F(Methods, InstalledMethodReplacesTheCompiledOneAndCanCallIt) {
    // Captured by reference because previous is assigned only once installMethod has returned; a
    // copy would be taken too early. The method may therefore run only while this test's locals
    // exist, and TearDown removes it before another test can call it.
    objc::IMP previous = objc::installMethod<LabelSig>(OBJC_CLASS(MTView), "label", [&](const MTView& v) {
        if (v.tag == "DateContainer") return std::string("date");
        return objc::callPrevious<&MTView::label>(previous, "label", v);
    });
    EXPECT_FALSE(previous);  // the compiled body was in force

    MTView view;
    MTLabel label;
    EXPECT_EQ(view.label(), "view");
    EXPECT_EQ(label.label(), "label:view");  // the previous implementation is the receiver's compiled one
    view.tag = label.tag = "DateContainer";
    EXPECT_EQ(view.label(), "date");
    EXPECT_EQ(label.label(), "date");
}

TEST_F(Methods, OverrideOnASubclassLeavesSiblingsAndStacksOnEarlierInstalls) {
    objc::IMP base = objc::installMethod<LabelSig>(OBJC_CLASS(MTView), "label", [&](const MTView& v) {
        return "base(" + objc::callPrevious<&MTView::label>(base, "label", v) + ")";
    });
    objc::IMP inherited = objc::installMethod<LabelSig>(OBJC_CLASS(MTButton), "label", [&](const MTView& v) {
        return "button(" + objc::callPrevious<&MTView::label>(inherited, "label", v) + ")";
    });
    EXPECT_TRUE(inherited);  // the superclass's installed method, resolved at installation time

    MTButton button;
    MTSwitch toggle;
    // The button's own method calls the one installed on MTView, whose previous is empty, so the
    // compiled "view" ends the chain. MTSwitch has no method of its own and starts at MTView's.
    EXPECT_EQ(button.label(), "button(base(view))");
    EXPECT_EQ(toggle.label(), "base(view)");

    // Replacing the class's own method answers the one it replaces.
    objc::IMP second = objc::installMethod<LabelSig>(OBJC_CLASS(MTButton), "label", [&](const MTView& v) {
        return "second(" + objc::callPrevious<&MTView::label>(second, "label", v) + ")";
    });
    EXPECT_EQ(button.label(), "second(button(base(view)))");
    // The class lists only its current method; the one it displaced is now reachable only through
    // second.
    EXPECT_EQ(objc::methodList(OBJC_CLASS(MTButton)).size(), 1u);
}

TEST_F(Methods, HolderClassesKeepPreviousImplementationsForSuperCalls) {
    // The pattern of the accessibility categories: a holder class receives the target's previous
    // implementation, and the category's super call starts at the holder.
    const ObjCClass* holder = objc::registerClass("MTLabelAccessibility_super", OBJC_CLASS(NSObject));
    objc::installMethod<LabelSig>(OBJC_CLASS(MTLabel), "label", [](const MTView&) { return std::string("first"); });
    auto category = [holder](const MTView& v) {
        return "cat(" + objc::callSuper<&MTView::label>(holder, "label", v) + ")";
    };
    // The first pass moves "first" to the holder. On the second, previous is the category itself,
    // and addMethod refuses it because the holder already has a label; accepting it would make the
    // super call come back to the category without end.
    for (int pass = 0; pass < 2; ++pass) {  // installing twice changes nothing
        objc::IMP previous = objc::installMethod<LabelSig>(OBJC_CLASS(MTLabel), "label", category);
        if (previous) objc::addMethod(holder, "label", previous);
    }
    MTLabel label;
    EXPECT_EQ(label.label(), "cat(first)");
    EXPECT_FALSE(objc::addMethod(holder, "label", objc::IMP::make<LabelSig>(category)));
}

TEST_F(Methods, ClassMethodsAndSignatureChecks) {
    using KindSig = objc::SignatureOf<&MTView::kindName>;
    objc::IMP previous = objc::installMethod<KindSig>(
        OBJC_CLASS(MTView), "kindName",
        [&](const ObjCClass& cls) {
            return cls.name() + "+" + objc::callPreviousClassMethod<&MTView::kindName>(previous, "kindName", &cls);
        },
        objc::MethodKind::Class);
    EXPECT_EQ(MTView::kindName(), "MTView+compiled");
    MTView view;
    EXPECT_EQ(view.label(), "view");  // instance tables are separate

    // The int signature is accepted at installation, and the mismatch surfaces only when label()
    // looks the method up with its own signature.
    objc::installMethod<int(const MTView&)>(OBJC_CLASS(MTView), "label", [](const MTView&) { return 1; });
    EXPECT_THROW(view.label(), NSException);
}
