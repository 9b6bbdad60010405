// Pexwick Sample: starts the GUI application and the software Direct3D
// platform, then hands the run to the main window's Load, which never returns.
#include "framework/platform/gui.h"
#include "sample/frmMain.h"
#ifdef PEX_HAVE_D3D_RUNTIME
#include "runtime/d3d/root.h"
#endif

int main(int argc, char** argv) {
  gui::Application application(argc, argv);
#ifdef PEX_HAVE_D3D_RUNTIME
  pex::d3d::installRuntimePlatform();
#endif
  frmMain form;
  form.Load();
}
