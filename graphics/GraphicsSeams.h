#pragma once
// The seam graphics fills for the window: deleting a window's context, whose type the window
// only declares. The composition root calls InstallGraphicsSeams once, beside
// RegisterDefaultBackends.

namespace Corvantis {

void InstallGraphicsSeams();

}  // namespace Corvantis
