#pragma once
// The bridge between the executable and the game's start script "Scripts/App.lua": creates
// the script table App, runs the start script and calls App:Start and App:Loop.
namespace Corvantis {

class App {
public:
    virtual ~App();
    // True when the start script ran and App:Start, if defined, returned true.
    virtual bool Start();
    // True when App:Loop was found, ran and returned true.
    virtual bool Loop();
};

}  // namespace Corvantis
