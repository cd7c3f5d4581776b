#pragma once
// Driving real widgets: show them, and send mouse events to their window at points given in
// the widget's own coordinates.
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace gwtest {

inline bool ShowAndWait(QWidget& widget) {
    widget.show();
    return QTest::qWaitForWindowExposed(widget.window()->windowHandle());
}

inline QWindow* WindowOf(QWidget& widget) { return widget.window()->windowHandle(); }

inline QPoint InWindow(QWidget& widget, QPoint p) { return widget.mapTo(widget.window(), p); }

// One event of a gesture-reporting control: its word and numbers.
struct GestureEvent {
    std::string word;
    std::vector<int32_t> params;
    bool operator==(const GestureEvent&) const = default;
};

inline void PrintTo(const GestureEvent& e, std::ostream* os) {
    *os << e.word;
    for (int32_t p : e.params) *os << " " << p;
}

// A parent that counts the mouse presses and releases that reach it.
class MouseRecorder : public QWidget {
public:
    int Presses = 0;
    int Releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++Presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++Releases; }
};

// A new control of the kind, placed inside the recorder.
template <class Control>
Control* PlaceIn(MouseRecorder& parent, QRect geometry) {
    parent.resize(geometry.right() + 40, geometry.bottom() + 40);
    auto* control = new Control(&parent);
    control->setGeometry(geometry);
    return control;
}

// Runs the functions on threads of their own while this thread serves the event loop, and
// waits for all of them; aborts the run when they are not done within the timeout.
void RunOnThreads(const std::vector<std::function<void()>>& functions, int timeoutMs = 20000);

}  // namespace gwtest
