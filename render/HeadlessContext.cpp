/*
 * Gives the renderer an OpenGL 3.3 core context on a machine without a desktop. The constructor
 * finds a display, initialises it, picks a config only if the display demands one, then creates
 * the context and makes it current. Contexts on the same display share it through a count behind a
 * mutex, which the destructor and the constructor's failure path both give back. Every failed step
 * ends in a GlError.
 */
#include "render/HeadlessContext.h"

#include <epoxy/egl.h>

#include <map>
#include <mutex>
#include <string>

namespace orvane::render {
namespace {

// An EGL display is one per platform and process: terminating it ends every context on it, so
// it is initialised once per context and terminated when the last one goes.
std::mutex gDisplayMutex;
// Live users per display; an entry exists only while its count is above zero.
std::map<EGLDisplay, int> gDisplayUsers;

// Counts a user only on success, so a failed call needs no ReleaseDisplay. Initialising a display
// again is allowed by EGL and changes nothing.
bool InitializeDisplay(EGLDisplay display) {
  std::lock_guard lock(gDisplayMutex);
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return false;
  ++gDisplayUsers[display];
  return true;
}

// With two contexts on one display, the first release takes the count from 2 to 1 and returns; the
// second reaches 0 and terminates it.
void ReleaseDisplay(EGLDisplay display) {
  std::lock_guard lock(gDisplayMutex);
  if (--gDisplayUsers[display] > 0) return;
  gDisplayUsers.erase(display);
  eglTerminate(display);
}

// Must run straight after the failing call, because eglGetError reports only the latest EGL call
// and resets the code.
std::string EglFailure(const std::string& step) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return "EGL: " + step + " failed (error " + code + ")";
}

// Mesa's surfaceless platform, else the first device of the device platform.
EGLDisplay OpenDisplay(std::string& tried) {
  // Asking with EGL_NO_DISPLAY queries the client extensions, which are available before any
  // display exists.
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY) return d;
    tried += " surfaceless";
  }
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") &&
      epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (eglQueryDevicesEXT(8, devices, &count) && count > 0) {
      EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      if (d != EGL_NO_DISPLAY) return d;
    }
    tried += " device";
  }
  return EGL_NO_DISPLAY;
}

}  // namespace

struct HeadlessContext::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

HeadlessContext::HeadlessContext() : state_(std::make_unique<State>()) {
  std::string tried;
  state_->display = OpenDisplay(tried);
  if (state_->display == EGL_NO_DISPLAY) {
    throw GlError("EGL: no surfaceless or device display (tried:" + (tried.empty() ? std::string(" none") : tried) +
                  "; are libegl-mesa0 and libgl1-mesa-dri installed?)");
  }
  if (!InitializeDisplay(state_->display)) throw GlError(EglFailure("eglInitialize"));
  // A constructor that throws gets no destructor call, so from here on the display's count and the
  // context have to be undone by hand.
  try {
    if (!epoxy_has_egl_extension(state_->display, "EGL_KHR_surfaceless_context"))
      throw GlError("EGL: the display cannot make a context current without a surface");
    // The bound API decides what eglCreateContext makes; EGL starts out with OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) throw GlError(EglFailure("eglBindAPI(OpenGL)"));

    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With this extension a context needs no config, and EGL_NO_CONFIG_KHR is passed on as it is.
    if (!epoxy_has_egl_extension(state_->display, "EGL_KHR_no_config_context")) {
      const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
      EGLint count = 0;
      if (!eglChooseConfig(state_->display, attributes, &config, 1, &count) || count < 1)
        throw GlError(EglFailure("eglChooseConfig"));
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    state_->context = eglCreateContext(state_->display, config, EGL_NO_CONTEXT, contextAttributes);
    if (state_->context == EGL_NO_CONTEXT) throw GlError(EglFailure("eglCreateContext(OpenGL 3.3 core)"));
    MakeCurrent();
  } catch (...) {
    if (state_->context != EGL_NO_CONTEXT) eglDestroyContext(state_->display, state_->context);
    ReleaseDisplay(state_->display);
    throw;
  }
}

HeadlessContext::~HeadlessContext() {
  // EGL puts off destroying a context while it is current, so it is unbound first; another context
  // current on this thread is left alone.
  if (eglGetCurrentContext() == state_->context) {
    eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(state_->display, state_->context);
  ReleaseDisplay(state_->display);
}

void HeadlessContext::MakeCurrent() {
  // Passing no surfaces is valid only thanks to the surfaceless extension checked in the
  // constructor.
  if (!eglMakeCurrent(state_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, state_->context))
    throw GlError(EglFailure("eglMakeCurrent"));
}

}  // namespace orvane::render
