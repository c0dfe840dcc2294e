// ScriptOpenGL: registers the GL 1.1 binding on a script engine. The scalar
// entry points are bound straight to the GL library; only the calls whose
// pointers scripts cannot provide safely go through the wrappers here.
#include "angelscript/scriptopengl/ScriptOpenGL.h"
#include "vorn/vorn-logger.h"

#include <GL/gl.h>
#include <scriptarray.h>
#include <stdio.h>
#include <stdlib.h>

#ifdef AS_USE_NAMESPACE
using namespace AngelScript;
#endif

// Each constant becomes a mutable global named k plus the constant's name. RegisterGlobalProperty
// needs an address that stays valid for as long as the engine does, and these globals last until
// the process exits.
#define SCRIPT_GL_DEFINE_CONSTANT(type, name, value) uint32_t k##name = value;
// The header's constant list expands here into one definition per row. The same list expands again
// further down into the Constants table, so the variables and the table rows always match one to
// one.
SCRIPT_GL_CONSTANTS(SCRIPT_GL_DEFINE_CONSTANT)
#undef SCRIPT_GL_DEFINE_CONSTANT

// Result type, name and parameters as the GL 1.1 prototypes give them; the
// declaration is these joined with single spaces and one trailing space.
// clang-format off
#define SCRIPT_GL_FUNCTIONS(SCRIPT_GL_FN, SCRIPT_GL_WRAPPED) \
    SCRIPT_GL_FN(void, glAccum, (GLenum op, GLfloat value)) \
    SCRIPT_GL_FN(void, glAlphaFunc, (GLenum func, GLclampf ref)) \
    SCRIPT_GL_WRAPPED(void, glArrayElement, (GLint i), as_glArrayElement) \
    SCRIPT_GL_FN(void, glBegin, (GLenum mode)) \
    SCRIPT_GL_FN(void, glBindTexture, (GLenum target, GLuint texture)) \
    SCRIPT_GL_FN(void, glBlendFunc, (GLenum sfactor, GLenum dfactor)) \
    SCRIPT_GL_FN(void, glCallList, (GLuint list)) \
    SCRIPT_GL_FN(void, glClear, (GLbitfield mask)) \
    SCRIPT_GL_FN(void, glClearAccum, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
    SCRIPT_GL_FN(void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha)) \
    SCRIPT_GL_FN(void, glClearDepth, (GLclampd depth)) \
    SCRIPT_GL_FN(void, glClearIndex, (GLfloat c)) \
    SCRIPT_GL_FN(void, glClearStencil, (GLint s)) \
    SCRIPT_GL_FN(void, glColor3b, (GLbyte red, GLbyte green, GLbyte blue)) \
    SCRIPT_GL_FN(void, glColor3d, (GLdouble red, GLdouble green, GLdouble blue)) \
    SCRIPT_GL_FN(void, glColor3f, (GLfloat red, GLfloat green, GLfloat blue)) \
    SCRIPT_GL_FN(void, glColor3i, (GLint red, GLint green, GLint blue)) \
    SCRIPT_GL_FN(void, glColor3s, (GLshort red, GLshort green, GLshort blue)) \
    SCRIPT_GL_FN(void, glColor3ub, (GLubyte red, GLubyte green, GLubyte blue)) \
    SCRIPT_GL_FN(void, glColor3ui, (GLuint red, GLuint green, GLuint blue)) \
    SCRIPT_GL_FN(void, glColor3us, (GLushort red, GLushort green, GLushort blue)) \
    SCRIPT_GL_FN(void, glColor4b, (GLbyte red, GLbyte green, GLbyte blue, GLbyte alpha)) \
    SCRIPT_GL_FN(void, glColor4d, (GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha)) \
    SCRIPT_GL_FN(void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)) \
    SCRIPT_GL_FN(void, glColor4i, (GLint red, GLint green, GLint blue, GLint alpha)) \
    SCRIPT_GL_FN(void, glColor4s, (GLshort red, GLshort green, GLshort blue, GLshort alpha)) \
    SCRIPT_GL_FN(void, glColor4ub, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha)) \
    SCRIPT_GL_FN(void, glColor4ui, (GLuint red, GLuint green, GLuint blue, GLuint alpha)) \
    SCRIPT_GL_FN(void, glColor4us, (GLushort red, GLushort green, GLushort blue, GLushort alpha)) \
    SCRIPT_GL_FN(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)) \
    SCRIPT_GL_FN(void, glColorMaterial, (GLenum face, GLenum mode)) \
    SCRIPT_GL_FN(void, glCopyPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type)) \
    SCRIPT_GL_FN(void, glCopyTexImage1D, (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLint border)) \
    SCRIPT_GL_FN(void, glCopyTexImage2D, (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border)) \
    SCRIPT_GL_FN(void, glCopyTexSubImage1D, (GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width)) \
    SCRIPT_GL_FN(void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height)) \
    SCRIPT_GL_FN(void, glCullFace, (GLenum mode)) \
    SCRIPT_GL_FN(void, glDeleteLists, (GLuint list, GLsizei range)) \
    SCRIPT_GL_FN(void, glDepthFunc, (GLenum func)) \
    SCRIPT_GL_FN(void, glDepthMask, (GLboolean flag)) \
    SCRIPT_GL_FN(void, glDepthRange, (GLclampd zNear, GLclampd zFar)) \
    SCRIPT_GL_FN(void, glDisable, (GLenum cap)) \
    SCRIPT_GL_FN(void, glDisableClientState, (GLenum array)) \
    SCRIPT_GL_WRAPPED(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), as_glDrawArrays) \
    SCRIPT_GL_FN(void, glDrawBuffer, (GLenum mode)) \
    SCRIPT_GL_FN(void, glEdgeFlag, (GLboolean flag)) \
    SCRIPT_GL_FN(void, glEnable, (GLenum cap)) \
    SCRIPT_GL_FN(void, glEnableClientState, (GLenum array)) \
    SCRIPT_GL_FN(void, glEnd, (void)) \
    SCRIPT_GL_FN(void, glEndList, (void)) \
    SCRIPT_GL_FN(void, glEvalCoord1d, (GLdouble u)) \
    SCRIPT_GL_FN(void, glEvalCoord1f, (GLfloat u)) \
    SCRIPT_GL_FN(void, glEvalCoord2d, (GLdouble u, GLdouble v)) \
    SCRIPT_GL_FN(void, glEvalCoord2f, (GLfloat u, GLfloat v)) \
    SCRIPT_GL_FN(void, glEvalMesh1, (GLenum mode, GLint i1, GLint i2)) \
    SCRIPT_GL_FN(void, glEvalMesh2, (GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2)) \
    SCRIPT_GL_FN(void, glEvalPoint1, (GLint i)) \
    SCRIPT_GL_FN(void, glEvalPoint2, (GLint i, GLint j)) \
    SCRIPT_GL_FN(void, glFinish, (void)) \
    SCRIPT_GL_FN(void, glFlush, (void)) \
    SCRIPT_GL_FN(void, glFogf, (GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glFogi, (GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glFrontFace, (GLenum mode)) \
    SCRIPT_GL_FN(void, glFrustum, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)) \
    SCRIPT_GL_FN(GLuint, glGenLists, (GLsizei range)) \
    SCRIPT_GL_FN(GLenum, glGetError, (void)) \
    SCRIPT_GL_FN(void, glHint, (GLenum target, GLenum mode)) \
    SCRIPT_GL_FN(void, glIndexMask, (GLuint mask)) \
    SCRIPT_GL_FN(void, glIndexd, (GLdouble c)) \
    SCRIPT_GL_FN(void, glIndexf, (GLfloat c)) \
    SCRIPT_GL_FN(void, glIndexi, (GLint c)) \
    SCRIPT_GL_FN(void, glIndexs, (GLshort c)) \
    SCRIPT_GL_FN(void, glIndexub, (GLubyte c)) \
    SCRIPT_GL_FN(void, glInitNames, (void)) \
    SCRIPT_GL_FN(GLboolean, glIsEnabled, (GLenum cap)) \
    SCRIPT_GL_FN(GLboolean, glIsList, (GLuint list)) \
    SCRIPT_GL_FN(GLboolean, glIsTexture, (GLuint texture)) \
    SCRIPT_GL_FN(void, glLightModelf, (GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glLightModeli, (GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glLightf, (GLenum light, GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glLighti, (GLenum light, GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glLineStipple, (GLint factor, GLushort pattern)) \
    SCRIPT_GL_FN(void, glLineWidth, (GLfloat width)) \
    SCRIPT_GL_FN(void, glListBase, (GLuint base)) \
    SCRIPT_GL_FN(void, glLoadIdentity, (void)) \
    SCRIPT_GL_FN(void, glLoadName, (GLuint name)) \
    SCRIPT_GL_FN(void, glLogicOp, (GLenum opcode)) \
    SCRIPT_GL_FN(void, glMapGrid1d, (GLint un, GLdouble u1, GLdouble u2)) \
    SCRIPT_GL_FN(void, glMapGrid1f, (GLint un, GLfloat u1, GLfloat u2)) \
    SCRIPT_GL_FN(void, glMapGrid2d, (GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2)) \
    SCRIPT_GL_FN(void, glMapGrid2f, (GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2)) \
    SCRIPT_GL_FN(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glMateriali, (GLenum face, GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glMatrixMode, (GLenum mode)) \
    SCRIPT_GL_FN(void, glNewList, (GLuint list, GLenum mode)) \
    SCRIPT_GL_FN(void, glNormal3b, (GLbyte nx, GLbyte ny, GLbyte nz)) \
    SCRIPT_GL_FN(void, glNormal3d, (GLdouble nx, GLdouble ny, GLdouble nz)) \
    SCRIPT_GL_FN(void, glNormal3f, (GLfloat nx, GLfloat ny, GLfloat nz)) \
    SCRIPT_GL_FN(void, glNormal3i, (GLint nx, GLint ny, GLint nz)) \
    SCRIPT_GL_FN(void, glNormal3s, (GLshort nx, GLshort ny, GLshort nz)) \
    SCRIPT_GL_FN(void, glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)) \
    SCRIPT_GL_FN(void, glPassThrough, (GLfloat token)) \
    SCRIPT_GL_FN(void, glPixelStoref, (GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glPixelStorei, (GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glPixelTransferf, (GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glPixelTransferi, (GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glPixelZoom, (GLfloat xfactor, GLfloat yfactor)) \
    SCRIPT_GL_FN(void, glPointSize, (GLfloat size)) \
    SCRIPT_GL_FN(void, glPolygonMode, (GLenum face, GLenum mode)) \
    SCRIPT_GL_FN(void, glPolygonOffset, (GLfloat factor, GLfloat units)) \
    SCRIPT_GL_FN(void, glPopAttrib, (void)) \
    SCRIPT_GL_FN(void, glPopClientAttrib, (void)) \
    SCRIPT_GL_FN(void, glPopMatrix, (void)) \
    SCRIPT_GL_FN(void, glPopName, (void)) \
    SCRIPT_GL_FN(void, glPushAttrib, (GLbitfield mask)) \
    SCRIPT_GL_FN(void, glPushClientAttrib, (GLbitfield mask)) \
    SCRIPT_GL_FN(void, glPushMatrix, (void)) \
    SCRIPT_GL_FN(void, glPushName, (GLuint name)) \
    SCRIPT_GL_FN(void, glRasterPos2d, (GLdouble x, GLdouble y)) \
    SCRIPT_GL_FN(void, glRasterPos2f, (GLfloat x, GLfloat y)) \
    SCRIPT_GL_FN(void, glRasterPos2i, (GLint x, GLint y)) \
    SCRIPT_GL_FN(void, glRasterPos2s, (GLshort x, GLshort y)) \
    SCRIPT_GL_FN(void, glRasterPos3d, (GLdouble x, GLdouble y, GLdouble z)) \
    SCRIPT_GL_FN(void, glRasterPos3f, (GLfloat x, GLfloat y, GLfloat z)) \
    SCRIPT_GL_FN(void, glRasterPos3i, (GLint x, GLint y, GLint z)) \
    SCRIPT_GL_FN(void, glRasterPos3s, (GLshort x, GLshort y, GLshort z)) \
    SCRIPT_GL_FN(void, glRasterPos4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w)) \
    SCRIPT_GL_FN(void, glRasterPos4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w)) \
    SCRIPT_GL_FN(void, glRasterPos4i, (GLint x, GLint y, GLint z, GLint w)) \
    SCRIPT_GL_FN(void, glRasterPos4s, (GLshort x, GLshort y, GLshort z, GLshort w)) \
    SCRIPT_GL_FN(void, glReadBuffer, (GLenum mode)) \
    SCRIPT_GL_FN(void, glRectd, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2)) \
    SCRIPT_GL_FN(void, glRectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2)) \
    SCRIPT_GL_FN(void, glRecti, (GLint x1, GLint y1, GLint x2, GLint y2)) \
    SCRIPT_GL_FN(void, glRects, (GLshort x1, GLshort y1, GLshort x2, GLshort y2)) \
    SCRIPT_GL_FN(GLint, glRenderMode, (GLenum mode)) \
    SCRIPT_GL_FN(void, glRotated, (GLdouble angle, GLdouble x, GLdouble y, GLdouble z)) \
    SCRIPT_GL_FN(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z)) \
    SCRIPT_GL_FN(void, glScaled, (GLdouble x, GLdouble y, GLdouble z)) \
    SCRIPT_GL_FN(void, glScalef, (GLfloat x, GLfloat y, GLfloat z)) \
    SCRIPT_GL_FN(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height)) \
    SCRIPT_GL_FN(void, glShadeModel, (GLenum mode)) \
    SCRIPT_GL_FN(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask)) \
    SCRIPT_GL_FN(void, glStencilMask, (GLuint mask)) \
    SCRIPT_GL_FN(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass)) \
    SCRIPT_GL_FN(void, glTexCoord1d, (GLdouble s)) \
    SCRIPT_GL_FN(void, glTexCoord1f, (GLfloat s)) \
    SCRIPT_GL_FN(void, glTexCoord1i, (GLint s)) \
    SCRIPT_GL_FN(void, glTexCoord1s, (GLshort s)) \
    SCRIPT_GL_FN(void, glTexCoord2d, (GLdouble s, GLdouble t)) \
    SCRIPT_GL_FN(void, glTexCoord2f, (GLfloat s, GLfloat t)) \
    SCRIPT_GL_FN(void, glTexCoord2i, (GLint s, GLint t)) \
    SCRIPT_GL_FN(void, glTexCoord2s, (GLshort s, GLshort t)) \
    SCRIPT_GL_FN(void, glTexCoord3d, (GLdouble s, GLdouble t, GLdouble r)) \
    SCRIPT_GL_FN(void, glTexCoord3f, (GLfloat s, GLfloat t, GLfloat r)) \
    SCRIPT_GL_FN(void, glTexCoord3i, (GLint s, GLint t, GLint r)) \
    SCRIPT_GL_FN(void, glTexCoord3s, (GLshort s, GLshort t, GLshort r)) \
    SCRIPT_GL_FN(void, glTexCoord4d, (GLdouble s, GLdouble t, GLdouble r, GLdouble q)) \
    SCRIPT_GL_FN(void, glTexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q)) \
    SCRIPT_GL_FN(void, glTexCoord4i, (GLint s, GLint t, GLint r, GLint q)) \
    SCRIPT_GL_FN(void, glTexCoord4s, (GLshort s, GLshort t, GLshort r, GLshort q)) \
    SCRIPT_GL_FN(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glTexEnvi, (GLenum target, GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glTexGend, (GLenum coord, GLenum pname, GLdouble param)) \
    SCRIPT_GL_FN(void, glTexGenf, (GLenum coord, GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glTexGeni, (GLenum coord, GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param)) \
    SCRIPT_GL_FN(void, glTexParameteri, (GLenum target, GLenum pname, GLint param)) \
    SCRIPT_GL_FN(void, glTranslated, (GLdouble x, GLdouble y, GLdouble z)) \
    SCRIPT_GL_FN(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z)) \
    SCRIPT_GL_FN(void, glVertex2d, (GLdouble x, GLdouble y)) \
    SCRIPT_GL_FN(void, glVertex2f, (GLfloat x, GLfloat y)) \
    SCRIPT_GL_FN(void, glVertex2i, (GLint x, GLint y)) \
    SCRIPT_GL_FN(void, glVertex2s, (GLshort x, GLshort y)) \
    SCRIPT_GL_FN(void, glVertex3d, (GLdouble x, GLdouble y, GLdouble z)) \
    SCRIPT_GL_FN(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z)) \
    SCRIPT_GL_FN(void, glVertex3i, (GLint x, GLint y, GLint z)) \
    SCRIPT_GL_FN(void, glVertex3s, (GLshort x, GLshort y, GLshort z)) \
    SCRIPT_GL_FN(void, glVertex4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w)) \
    SCRIPT_GL_FN(void, glVertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w)) \
    SCRIPT_GL_FN(void, glVertex4i, (GLint x, GLint y, GLint z, GLint w)) \
    SCRIPT_GL_FN(void, glVertex4s, (GLshort x, GLshort y, GLshort z, GLshort w)) \
    SCRIPT_GL_FN(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))
// clang-format on

static const char* const TypeNames[][2] = {
    {"GLenum", "uint"},     {"GLboolean", "uint8"}, {"GLbitfield", "uint"}, {"GLbyte", "int8"},
    {"GLshort", "int16"},   {"GLint", "int"},       {"GLsizei", "int"},     {"GLubyte", "uint8"},
    {"GLushort", "uint16"}, {"GLuint", "uint"},     {"GLfloat", "float"},   {"GLclampf", "float"},
    {"GLdouble", "double"}, {"GLclampd", "double"},
};

// Pairs a script declaration with the address of the global that backs it. RegisterOpenGL_Native
// hands both to the engine unchanged.
struct ScriptGLConstant
{
    // The declaration always begins with "const". Scripts can therefore read these values but
    // never write them, even though the globals themselves are not const.
    const char* declaration;
    uint32_t* address;
};

// A row with type GLenum and name GL_X would give the declaration "const GLenum GL_X" and the
// address &kGL_X. GLenum here is the script typedef from TypeNames, so it resolves to uint.
#define SCRIPT_GL_CONSTANT_ROW(type, name, value) {"const " #type " " #name, &k##name},
static const ScriptGLConstant Constants[] = {SCRIPT_GL_CONSTANTS(SCRIPT_GL_CONSTANT_ROW)};
#undef SCRIPT_GL_CONSTANT_ROW

// Scripts cannot set client arrays, so an array a mesh left enabled would
// point at memory the script knows nothing of. The draw runs with every
// client array off, which still reports GL's own errors for its arguments,
// and hands the caller's array state back afterwards.
static void as_glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    // This saves the enable flags and pointers of every client vertex array. It has to come before
    // the disables; otherwise the pop at the end could not give the caller back the arrays that
    // were on.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The six disables cover each client array kind in GL 1.1. Leaving any one of them on would
    // let the draw read through a pointer the script never set.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    // GL still checks mode, first and count itself. A negative count, for example, still raises
    // GL_INVALID_VALUE, which the script can read with glGetError.
    glDrawArrays(mode, first, count);
    // This restores exactly what the push saved, so any array a mesh had enabled is on again when
    // the wrapper returns.
    glPopClientAttrib();
}

// Inside glBegin and glEnd, where this call belongs, GL refuses any change to
// the client arrays, so they cannot be switched off around it. With no array
// a script could have filled, GL would emit nothing here, and neither does
// this.
static void as_glArrayElement(GLint) {}

// This stringizes one table row into a declaration. For glClear it gives "void glClear (GLbitfield
// mask) ". The GL parameter types resolve only because the TypeNames typedefs are registered
// before any function. The cast to a plain function pointer lets every row share one field type;
// the engine calls through it using the declared signature.
#define SCRIPT_GL_FUNCTION_ROW(result, name, parameters)                                                     \
    {#result " " #name " " #parameters " ", reinterpret_cast<void (*)(void)>(&name)},
// Same text as a direct row, so scripts still see the GL name. The stored pointer is the
// wrapper's, though, so the wrapper must take exactly the parameters and return the result that
// the declaration names.
#define SCRIPT_GL_WRAPPED_ROW(result, name, parameters, wrapper)                                             \
    {#result " " #name " " #parameters " ", reinterpret_cast<void (*)(void)>(&wrapper)},
// This expands the list once, with both row makers. Direct and wrapped entries therefore land in
// list order in a single table.
const ScriptGLFunction ScriptOpenGL_Functions[] = {
    SCRIPT_GL_FUNCTIONS(SCRIPT_GL_FUNCTION_ROW, SCRIPT_GL_WRAPPED_ROW)};
#undef SCRIPT_GL_FUNCTION_ROW
#undef SCRIPT_GL_WRAPPED_ROW
// The count comes from the array's size, so adding or removing a row in the list needs no other
// edit here.
const int32_t ScriptOpenGL_FunctionCount = sizeof(ScriptOpenGL_Functions) / sizeof(ScriptOpenGL_Functions[0]);

// These are the vector forms of the light and material calls. They take a script array by const
// reference instead of a pointer. The engine can parse array<...> only if the script array type is
// already registered, so that registration has to happen before RegisterOpenGL_Native runs.
static const ScriptGLFunction ArrayForms[] = {
    {"void glLightfv(GLenum light, GLenum pname, const array<GLfloat>& ) ",
     reinterpret_cast<void (*)(void)>(&as_glLightfv)},
    {"void glLightiv(GLenum light, GLenum pname, const array<GLint>& ) ",
     reinterpret_cast<void (*)(void)>(&as_glLightiv)},
    {"void glMaterialfv(GLenum light, GLenum pname, const array<GLfloat>& ) ",
     reinterpret_cast<void (*)(void)>(&as_glMaterialfv)},
    {"void glMaterialiv(GLenum light, GLenum pname, const array<GLint>& ) ",
     reinterpret_cast<void (*)(void)>(&as_glMaterialiv)},
};

// How many values GL reads from a light or material array for pname.
static uint32_t valuesRead(uint32_t pname)
{
    // The count decides the last index that arrayValues checks. An answer that is too low would
    // let GL read past the end of a short script array.
    switch (pname)
    {
    // These six pnames each take four values, such as RGBA colours or a homogeneous position.
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
        return 4;
    // The spot direction takes x, y and z. Colour indexes take the ambient, diffuse and specular
    // indices.
    case GL_SPOT_DIRECTION:
    case GL_COLOR_INDEXES:
        return 3;
    // Any other pname, such as GL_SHININESS or an attenuation factor, counts as a single value.
    // The result is therefore at least 1, and the subtraction in arrayValues never wraps.
    default:
        return 1;
    }
}

// Asking for the last value GL will read makes the array raise "Index out of
// bounds" in the calling script when it is too short; null then.
static const void* arrayValues(const CScriptArray& values, uint32_t pname)
{
    // With GL_AMBIENT, valuesRead gives 4 and this asks for index 3. A three-element array returns
    // null here, and no GL call is made. An empty array fails the same way even when the pname
    // takes only one value, because index 0 is then out of range.
    if (values.At(valuesRead(pname) - 1) == nullptr)
        return nullptr;
    // Elements of a script array of a primitive type lie next to each other, so the first
    // element's address serves as the pointer GL expects.
    return values.At(0);
}

// The script sees this as glLightfv through ArrayForms. The array's element type is float, which
// matches the GLfloat pointer GL takes.
void as_glLightfv(uint32_t light, uint32_t pname, const CScriptArray& values)
{
    const void* data = arrayValues(values, pname);
    // On null the script already has its out-of-bounds exception pending, so skipping the GL call
    // is all that is left to do.
    if (data != nullptr)
        glLightfv(light, pname, static_cast<const GLfloat*>(data));
}

// Same path as as_glLightfv, but the script array holds int elements and goes to glLightiv.
void as_glLightiv(uint32_t light, uint32_t pname, const CScriptArray& values)
{
    const void* data = arrayValues(values, pname);
    if (data != nullptr)
        glLightiv(light, pname, static_cast<const GLint*>(data));
}

// Same length check as the light forms. The first argument is passed on to glMaterialfv as the
// face.
void as_glMaterialfv(uint32_t face, uint32_t pname, const CScriptArray& values)
{
    const void* data = arrayValues(values, pname);
    if (data != nullptr)
        glMaterialfv(face, pname, static_cast<const GLfloat*>(data));
}

// The integer counterpart of as_glMaterialfv, reading int elements for glMaterialiv.
void as_glMaterialiv(uint32_t face, uint32_t pname, const CScriptArray& values)
{
    const void* data = arrayValues(values, pname);
    if (data != nullptr)
        glMaterialiv(face, pname, static_cast<const GLint*>(data));
}

// A refused registration would leave scripts calling into a half-made
// binding, so it ends the process in every build, with the standard
// assertion report.
static void checkRegistration(int32_t r, const char* what, int32_t line)
{
    // The engine returns a negative code on failure. Zero or a positive value, such as a function
    // id, means the registration was accepted.
    if (r >= 0)
        return;
    // The refused declaration and the engine's code go to the log first, so the cause is recorded
    // before the process stops.
    Log_ErrorF("OpenGL binding: the engine refused '%s' (%d)\n", what, r);
    // abort need not flush stdio buffers. Flushing stdout here keeps earlier output from being
    // lost and puts it ahead of the report.
    fflush(stdout);
    // The line printed is the one the caller passed in, which is where checkRegistration was
    // called, not where the rejected entry is defined.
    fprintf(stderr,
            "source/angelscript/scriptopengl/ScriptOpenGL.cpp:%d: void RegisterOpenGL_Native(asIScriptEngine *): "
            "Assertion `r>=0' failed.\n",
            line);
    // This ends the process without returning, so RegisterOpenGL_Native never carries on after a
    // refusal.
    abort();
}

// Each entry is registered as a cdecl global in table order. The first refusal stops the process,
// so later entries are never tried.
static void registerFunctions(asIScriptEngine* engine, const ScriptGLFunction* functions, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        // asFUNCTION wraps the stored untyped pointer. The engine trusts the declaration string
        // for the real signature when it later calls the function.
        int32_t r = engine->RegisterGlobalFunction(functions[i].declaration,
                                                   asFUNCTION(functions[i].function), asCALL_CDECL);
        // Every function failure reports this same line. The declaration passed alongside it is
        // what tells entries apart.
        checkRegistration(r, functions[i].declaration, __LINE__);
    }
}

// The order matters. Typedefs come first because both the constant and function declarations name
// GL types; then the constants, the direct and wrapped functions, and finally the array forms.
void RegisterOpenGL_Native(asIScriptEngine* engine)
{
    // Each GL type name becomes a script alias of a built-in type; GLclampd, for instance, becomes
    // double.
    for (const auto& type : TypeNames)
        checkRegistration(engine->RegisterTypedef(type[0], type[1]), type[0], __LINE__);
    // The engine keeps each address, so scripts read the current value of the matching k global.
    for (const ScriptGLConstant& constant : Constants)
        checkRegistration(engine->RegisterGlobalProperty(constant.declaration, constant.address),
                          constant.declaration, __LINE__);
    // This registers every entry generated from the GL function list, including the wrapped ones.
    registerFunctions(engine, ScriptOpenGL_Functions, ScriptOpenGL_FunctionCount);
    // The array forms go last, so the scalar GL calls are already in place if one of these is
    // refused.
    registerFunctions(engine, ArrayForms, sizeof(ArrayForms) / sizeof(ArrayForms[0]));
}

// C linkage gives this entry point an unmangled name, so it can be called from C or looked up by
// name. It forwards to the native registration unchanged.
extern "C" void RegisterOpenGL(asIScriptEngine* engine)
{
    RegisterOpenGL_Native(engine);
}
