#pragma once
// The pictures of the game's frames in the screenshot folder: the first frame, each one the game
// or the script asks for, and one every so many seconds of media time. Each is named after the
// host refresh that presented its frame and its label.

#include <cstdint>
#include <string>

class HostScreenshots {
public:
    // No folder, no pictures (the requests are taken all the same); `every` in seconds, 0 for the
    // first frame and the requests only.
    HostScreenshots(const std::string& folder, double every);

    // The pictures due of a frame just presented, `first` the run's first.
    void framePresented(bool first, long refresh, uint32_t framebuffer, int width, int height);

private:
    void take(const std::string& label, long refresh, uint32_t framebuffer, int width, int height);

    std::string _folder;
    double _every = 0;
    double _next = 0;  // the media time of the next periodic picture
};
