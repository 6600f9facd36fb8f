#pragma once

// What the content switching asks of a side bar's state: sliding in and out.
// The bars implement it; SidebarTransformerModel reaches them through it.
class SidebarState {
public:
    virtual ~SidebarState() = default;
    virtual void animateForward() = 0;
    virtual void animateBackward() = 0;
};

// The left bar also clears its selection and rebuilds its items from the
// configuration.
class LeftSidebarState : public SidebarState {
public:
    virtual void resetIndex() = 0;
    virtual void reloadItems() = 0;
};
