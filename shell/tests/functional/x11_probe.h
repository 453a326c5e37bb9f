#pragma once

#include <optional>
#include <string>
#include <vector>

namespace functional {

struct TopLevel {
    unsigned long id = 0;
    std::string title;
    bool viewable = false;
    bool override_redirect = false;  // how the splash is made: no frame, never activated
    int width = 0;
    int height = 0;
    bool focused = false;  // holds the keyboard focus, itself or through a child
};

// Reads what an X server shows: its top-level windows, their map state and the focus.
class X11Probe {
  public:
    explicit X11Probe(const std::string& display);
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool ok() const { return m_display != nullptr; }
    std::vector<TopLevel> top_levels(const std::string& title);
    // Asks a window to close as a window manager would (WM_DELETE_WINDOW).
    void request_close(unsigned long window);

  private:
    void* m_display = nullptr;
};

}  // namespace functional
