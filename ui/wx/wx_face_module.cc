// The window face as a module of its own: the program loads the toolkit,
// and the hundred libraries under it, only when it opens a window.
#include "ui/window_face.h"
#include "ui/window_face_module.h"

namespace {

const update::WindowFaceEntries kEntries = {update::RunUpdaterWindow, update::RunMakerWindow,
                                            update::ShowMessageAlone};

}  // namespace

extern "C" __attribute__((visibility("default"))) const update::WindowFaceEntries* UpdateWindowFaceEntries() {
  return &kEntries;
}
