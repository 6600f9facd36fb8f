#pragma once

// A global key of a side bar's state: the bar attaches its state while it
// exists, so the side-bar model reaches it wherever the bar was built.
template <typename State>
class SidebarKey {
public:
    void attach(State* state) { _state = state; }
    // Only the state that is attached lets go of the key.
    void detach(State* state)
    {
        if (_state == state)
            _state = nullptr;
    }
    State* state() const { return _state; }

private:
    State* _state = nullptr;
};
