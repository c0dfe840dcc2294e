// Materials and lights against a real GL context: the eight light slots,
// what Light_Apply leaves in a slot, the front-face material state that
// Material_Apply and Material_Reset leave, texturing per material, and the
// lit colour of models and scenes drawn at a scale.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <math.h>

#include <vector>

#include "fbxtestfiles.h"
#include "scenekeep.h"
#include "testsupport.h"
#include "testwindow.h"
#include "vorn/vorn-assetmanager.h"
#include "vorn/vorn-light.h"
#include "vorn/vorn-model.h"
#include "vorn/vorn-opengl_util.h"
#include "vorn/vorn-scene.h"
#include "vorn/vorn-script-api.h"
#include "vorn/vorn-texture.h"
#include "vorn/vorn-vectorfunctions.h"

// Compares a GL four-vector field by field within 1e-5, so the colours derived from bytes (a byte
// b is checked as b/255.0f) pass despite float rounding; `what` names the vector in the failure
// message.
static void expect4(const float* got, float a, float b, float c, float d, const char* what)
{
    EXPECT_NEAR(got[0], a, 1e-5f) << what;
    EXPECT_NEAR(got[1], b, 1e-5f) << what;
    EXPECT_NEAR(got[2], c, 1e-5f) << what;
    EXPECT_NEAR(got[3], d, 1e-5f) << what;
}

// Starts all four entries at -99 so that a query which writes fewer values (three for
// GL_SPOT_DIRECTION, one for a cutoff or an attenuation) leaves the unwritten ones visibly unset
// instead of reading garbage.
static std::vector<float> lightValue(int slot, GLenum what)
{
    std::vector<float> v(4, -99.0f);
    glGetLightfv(GL_LIGHT0 + slot, what, v.data());
    return v;
}

// Same pattern as lightValue, for one face's material state, so front and back can be checked
// apart.
static std::vector<float> materialValue(GLenum face, GLenum what)
{
    std::vector<float> v(4, -99.0f);
    glGetMaterialfv(face, what, v.data());
    return v;
}

// Each test gets a fresh 32 by 32 window and an identity model-view, so light positions sent by
// Light_Apply come back untransformed unless a test moves the matrix itself.
class GLWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestWindow_Open(32, 32);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // Turns lighting off and frees all eight slots, so every test can expect its first enabled
    // light to be given slot 0.
    void TearDown() override
    {
        vorn_SetLightingEnabled(false);
        for (uint32_t slot = 0; slot < 8; slot++)
            vorn_DisableLightIndex(slot);
    }
};

TEST_F(GLWindow, LightsClaimEachSlotOnceAndGiveItBack)
{
    // Nine lights for eight GL slots: the ninth must find none free.
    Light* lights[9];
    for (int i = 0; i < 9; i++)
    {
        lights[i] = keep(Light_Create());
        EXPECT_EQ(lights[i]->glLightIndex, -1);
        Light_Enable(lights[i]);
    }
    // Enable hands out the lowest free slot, so enabling in order gives lights 0..7 slots 0..7.
    for (int i = 0; i < 8; i++)
    {
        EXPECT_EQ(lights[i]->glLightIndex, i);
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + i));
    }
    EXPECT_EQ(lights[8]->glLightIndex, -1); // all eight held

    Light_Enable(lights[2]); // already holds one: no second claim
    EXPECT_EQ(lights[2]->glLightIndex, 2);

    // Freeing slot 3 and then enabling the slotless ninth light shows it is the lowest free slot
    // that is reused, not the next never-used one.
    Light_Disable(lights[3]);
    EXPECT_EQ(lights[3]->glLightIndex, -1);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    Light_Enable(lights[8]);
    EXPECT_EQ(lights[8]->glLightIndex, 3);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT3));

    // A second disable of a light without a slot must not free the slot that
    // another light now holds.
    Light_Disable(lights[3]);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT3));
    // With slot 3 taken again all eight are held, so this light stays at -1; had the second
    // disable of lights[3] freed slot 3, it would have been given slot 3 here.
    Light* extra = keep(Light_Create());
    Light_Enable(extra);
    EXPECT_EQ(extra->glLightIndex, -1);
}

TEST_F(GLWindow, ApplySendsTheWholeLightToItsSlot)
{
    Light* spot = keep(Light_Create());
    spot->type = LightTypeSpot;
    spot->spotCutoff = 30;
    spot->constantAttenuation = 0.5f;
    spot->linearAttenuation = 0.25f;
    spot->quadraticAttenuation = 0.125f;
    Light_SetPosition(spot, Vector3New(1, 2, 3));
    Light_SetDirection(spot, Vector3New(0, -1, 0));
    // Colours are RGBA bytes from the top: 0xFF8000FF gives 1, 128/255, 0, 1, and the same value
    // is read back as both diffuse and specular.
    Light_SetColor(spot, 0xFF8000FFu);
    Light_SetAmbientColor(spot, 0x10203040u);
    Light_Enable(spot);
    ASSERT_EQ(spot->glLightIndex, 0);
    Light_Apply(spot);
    expect4(lightValue(0, GL_POSITION).data(), 1, 2, 3, 1, "spot position");
    // Only three values are written; the fourth stays -99 and is not checked.
    std::vector<float> direction = lightValue(0, GL_SPOT_DIRECTION); // three values
    EXPECT_FLOAT_EQ(direction[0], 0);
    EXPECT_FLOAT_EQ(direction[1], -1);
    EXPECT_FLOAT_EQ(direction[2], 0);
    EXPECT_FLOAT_EQ(lightValue(0, GL_SPOT_CUTOFF)[0], 30);
    EXPECT_FLOAT_EQ(lightValue(0, GL_CONSTANT_ATTENUATION)[0], 0.5f);
    EXPECT_FLOAT_EQ(lightValue(0, GL_LINEAR_ATTENUATION)[0], 0.25f);
    EXPECT_FLOAT_EQ(lightValue(0, GL_QUADRATIC_ATTENUATION)[0], 0.125f);
    expect4(lightValue(0, GL_DIFFUSE).data(), 1, 128 / 255.0f, 0, 1, "diffuse");
    expect4(lightValue(0, GL_SPECULAR).data(), 1, 128 / 255.0f, 0, 1, "specular");
    expect4(lightValue(0, GL_AMBIENT).data(), 16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 64 / 255.0f, "ambient");

    // The next holder of the slot gets no cone and its own falloff.
    Light_Disable(spot);
    // This light takes slot 0 after the spot, so every value below that differs from the spot's
    // shows Apply sending it rather than leaving what the slot held.
    Light* sun = keep(Light_Create());
    sun->type = LightTypeDirectional;
    sun->spotCutoff = 45; // a directional light has no cone
    Light_SetDirection(sun, Vector3New(0, 1, 0));
    Light_SetPosition(sun, Vector3New(7, 7, 7));
    Light_Enable(sun);
    ASSERT_EQ(sun->glLightIndex, 0);
    Light_Apply(sun);
    // A directional light sends its direction with w 0 as the position; its position of (7, 7, 7)
    // is not sent.
    expect4(lightValue(0, GL_POSITION).data(), 0, 1, 0, 0, "directional position");
    EXPECT_FLOAT_EQ(lightValue(0, GL_SPOT_CUTOFF)[0], 180);
    // Light_Create's defaults are sent too, replacing the spot's 0.5 and 0.25 falloff left in the
    // slot.
    EXPECT_FLOAT_EQ(lightValue(0, GL_CONSTANT_ATTENUATION)[0], 1);
    EXPECT_FLOAT_EQ(lightValue(0, GL_LINEAR_ATTENUATION)[0], 0);
    expect4(lightValue(0, GL_AMBIENT).data(), 0, 0, 0, 1, "default ambient");

    // The sun still holds slot 0, so this light is given slot 1.
    Light* bulb = keep(Light_Create());
    Light_SetPosition(bulb, Vector3New(-1, 0, 2));
    Light_Enable(bulb);
    Light_Apply(bulb);
    expect4(lightValue(1, GL_POSITION).data(), -1, 0, 2, 1, "point position");

    // The position goes through the model-view current at the call.
    glTranslatef(10, 0, 0);
    // GL transforms a light position by the model-view at the glLightfv call: the point's x of -1
    // after a translation of 10 becomes 9.
    Light_Apply(bulb);
    expect4(lightValue(1, GL_POSITION).data(), 9, 0, 2, 1, "point position after the camera");
    glLoadIdentity();

    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// GL refuses a cone outside 0..90 (other than 180) and would keep the one of
// the light that held the slot before; the new light's own cone, clamped,
// must be what the slot holds.
TEST_F(GLWindow, SpotCutoffIsClampedRatherThanInheritedFromTheSlotsLastLight)
{
    // Out of range values clamp to the nearer end of 0..90, while 180 and NaN are sent as 180 (no
    // cone).
    const struct
    {
        float cutoff, sent;
    } cases[] = {{120, 90}, {91, 90}, {400, 90},  {-10, 0},  {0, 0},
                 {45, 45},  {90, 90}, {180, 180}, {NAN, 180}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cutoff);
        // A cutoff of 20 left in slot 0 makes any inherited value show as 20 instead of the
        // expected clamp.
        Light* before = keep(Light_Create());
        before->type = LightTypeSpot;
        before->spotCutoff = 20;
        Light_Enable(before);
        ASSERT_EQ(before->glLightIndex, 0);
        Light_Apply(before);
        ASSERT_FLOAT_EQ(lightValue(0, GL_SPOT_CUTOFF)[0], 20);
        Light_Disable(before);

        Light* spot = keep(Light_Create());
        spot->type = LightTypeSpot;
        spot->spotCutoff = c.cutoff;
        Light_Enable(spot);
        ASSERT_EQ(spot->glLightIndex, 0);
        Light_Apply(spot);
        EXPECT_FLOAT_EQ(lightValue(0, GL_SPOT_CUTOFF)[0], c.sent);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Disabling both lights each round frees slot 0 again for the next case.
        Light_Disable(spot);
    }
}

TEST_F(GLWindow, ALightWithoutASlotSendsNothing)
{
    // Every slot's diffuse is marked so that any write by the slotless light would show in some
    // slot.
    const float marker[4] = {0.25f, 0.5f, 0.75f, 1};
    for (int slot = 0; slot < 8; slot++)
        glLightfv(GL_LIGHT0 + slot, GL_DIFFUSE, marker);
    Light* idle = keep(Light_Create());
    Light_SetColor(idle, 0xFFFFFFFFu);
    // Never enabled, the light has no slot (index -1), and Apply writes nothing anywhere.
    Light_Apply(idle);
    for (int slot = 0; slot < 8; slot++)
        expect4(lightValue(slot, GL_DIFFUSE).data(), 0.25f, 0.5f, 0.75f, 1, "untouched");
    Light_SetDirection(idle, Vector3New(0, -1, 0));
    // A direction is stored with w 0, while Light_GetDirection gives back just the three
    // components.
    EXPECT_EQ(idle->direction.w, 0.0f);
    Vector3 d = Light_GetDirection(idle);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, -1.0f);
    EXPECT_EQ(d.z, 0.0f);
}

TEST_F(GLWindow, MaterialsSetTheFrontFacesOnlyWhileLightingIsOn)
{
    // 0x55 is 85, and 85/255 is one third; the colour goes into both diffuse and emissive.
    Material* red = keep(Material_CreateColor(0xFF5555FFu, 10));
    expect4(red->diffuse, 1, 0.33333334f, 0.33333334f, 1, "diffuse field");
    expect4(red->emissive, 1, 0.33333334f, 0.33333334f, 1, "emissive field");
    EXPECT_EQ(red->shininess, 10);
    EXPECT_EQ(red->type, MaterialTypePlain);
    EXPECT_EQ(Zstr_Length(&red->name), 0u);

    const float marker[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Both faces are marked so that a write to the back face or a write with lighting off would
    // show.
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, marker);
    glEnable(GL_TEXTURE_2D);
    // With lighting off Apply sends no material, yet it still turns texturing off, since this
    // material has no texture.
    Material_Apply(red); // lighting off: no material state, texturing off
    expect4(materialValue(GL_FRONT, GL_DIFFUSE).data(), 0.1f, 0.2f, 0.3f, 0.4f, "lighting off");
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    Material_Reset();
    expect4(materialValue(GL_FRONT, GL_DIFFUSE).data(), 0.1f, 0.2f, 0.3f, 0.4f, "reset with lighting off");

    vorn_SetLightingEnabled(true);
    Material_Apply(red);
    expect4(materialValue(GL_FRONT, GL_SPECULAR).data(), 1, 1, 1, 1, "specular");
    expect4(materialValue(GL_FRONT, GL_DIFFUSE).data(), 1, 0.33333334f, 0.33333334f, 1, "diffuse");
    expect4(materialValue(GL_FRONT, GL_EMISSION).data(), 1, 0.33333334f, 0.33333334f, 1, "emission");
    EXPECT_FLOAT_EQ(materialValue(GL_FRONT, GL_SHININESS)[0], 10);
    // Only GL_FRONT is written: the back keeps the marker.
    expect4(materialValue(GL_BACK, GL_DIFFUSE).data(), 0.1f, 0.2f, 0.3f, 0.4f, "back face");

    Material_SetDiffuseColor(red, 0x00FF0080u);
    Material_Apply(red);
    // The alpha byte 0x80 arrives as 128/255.
    expect4(materialValue(GL_FRONT, GL_DIFFUSE).data(), 0, 1, 0, 128 / 255.0f, "new diffuse");

    // With lighting on, Reset puts back white specular and diffuse, black opaque emission and
    // shininess 0.
    Material_Reset();
    expect4(materialValue(GL_FRONT, GL_SPECULAR).data(), 1, 1, 1, 1, "reset specular");
    expect4(materialValue(GL_FRONT, GL_DIFFUSE).data(), 1, 1, 1, 1, "reset diffuse");
    expect4(materialValue(GL_FRONT, GL_EMISSION).data(), 0, 0, 0, 1, "reset emission");
    EXPECT_FLOAT_EQ(materialValue(GL_FRONT, GL_SHININESS)[0], 0);
}

TEST_F(GLWindow, LoadedMaterialsStartNeutralAndBindTheirTexture)
{
    static Texture texture;
    GLuint name = 0;
    glGenTextures(1, &name);
    texture.glName = name;
    // Twenty-two characters stay inline in the name while twenty-three go to the heap, which is
    // where onHeap turns from 0 to 1.
    Material* inlineName = keep(Material_Load("twenty-two characters!", &texture, MaterialTypeMatcap));
    Material* heapName = keep(Material_Load("twenty-three characters", nullptr, MaterialTypePlain));
    EXPECT_EQ(inlineName->name.onHeap, 0);
    EXPECT_STREQ(Zstr_Chars(&inlineName->name), "twenty-two characters!");
    EXPECT_EQ(heapName->name.onHeap, 1);
    EXPECT_STREQ(Zstr_Chars(&heapName->name), "twenty-three characters");
    EXPECT_EQ(inlineName->texture, &texture);
    EXPECT_EQ(inlineName->type, MaterialTypeMatcap);
    // A loaded material starts with shininess 1, white diffuse and black emission whatever its
    // type or texture.
    EXPECT_EQ(inlineName->shininess, 1.0f);
    expect4(inlineName->diffuse, 1, 1, 1, 1, "starting diffuse");
    expect4(inlineName->emissive, 0, 0, 0, 1, "starting emission");

    // Lighting is off in this test, yet Apply enables texturing and binds the material's texture.
    Material_Apply(inlineName);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(name));
    // An untextured material applied after a textured one must disable texturing or it would be
    // drawn with the previous texture.
    Material_Apply(heapName); // untextured after textured: texturing off
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    // Freeing null must be accepted, and so must freeing a material that was never kept.
    Material_Free(nullptr);
    Material_Free(Material_CreateColor(0, 0));
    glDeleteTextures(1, &name);
}

TEST_F(GLWindow, ModelWithoutMaterialDrawsInTheCurrentState)
{
    Model* model = keep(Model_Create());
    model->mesh = keep(Mesh_CreateQuad(0));
    vorn_SetLightingEnabled(true);
    const float marker[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The front diffuse is marked so that a model drawn without material is seen to leave the
    // current material alone.
    glMaterialfv(GL_FRONT, GL_DIFFUSE, marker);
    glPushMatrix();
    glTranslatef(16, 16, 0);
    glScalef(10, 10, 1);
    Model_Draw(model);
    expect4(materialValue(GL_FRONT, GL_DIFFUSE).data(), 0.1f, 0.2f, 0.3f, 0.4f, "no material");
    model->material = keep(Material_CreateColor(0x0000FFFFu, 4));
    // Once the model has a material, drawing it applies that material: the pure blue 0x0000FFFF is
    // read back as 0, 0, 1, 1.
    Model_Draw(model);
    glPopMatrix();
    expect4(materialValue(GL_FRONT, GL_DIFFUSE).data(), 0, 0, 1, 1, "material applied");
    // A fresh model destroys with 0; keep had registered it too, so its record is dropped here to
    // avoid a second release.
    EXPECT_EQ(Model_Destroy(keep(Model_Create())), 0);
    SceneTest_KeptRecords().pop_back(); // released above
}

// One face of the file's cube, lit by a white sun at 37 degrees to its normal
// (no specular, so the diffuse term is what is seen), read back at the
// window's centre. Drawn at scale s in a view s times wider the picture is
// the same, so the colour must be too: the library's scale must not shorten
// or lengthen the normals.
class ScaledLighting : public GLWindow
{
  protected:
    // Shared by both tests of the fixture and loaded only once, on the first SetUp, since cube_
    // stays set afterwards.
    static ModelHandle model_;
    static SceneHandle scene_;
    static Mesh* cube_;

    void SetUp() override
    {
        GLWindow::SetUp();
        if (cube_ == nullptr)
            loadCube();
        // Lighting is turned on again for each test because GLWindow::TearDown turns it off.
        vorn_SetLightingEnabled(true);
        Light* sun = keep(Light_Create());
        sun->type = LightTypeDirectional;
        // (0.6, 0, 0.8) is unit length, and its dot product with a +z normal is 0.8, the cosine of
        // about 37 degrees.
        Light_SetDirection(sun, Vector3New(0.6f, 0, 0.8f));
        Light_SetColor(sun, 0xFFFFFFFFu);
        // Zeroing the specular colour but keeping alpha 1 leaves the diffuse term, with ambient,
        // as the whole lit colour.
        for (float& c : sun->specular)
            c = 0;
        sun->specular[3] = 1;
        Light_Enable(sun);
        Light_Apply(sun);
        // Culling keeps only the faces towards the eye; with depth testing off the front face
        // alone decides the centre pixel.
        glEnable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override
    {
        // The tests switch normalisation and rescaling themselves, so TearDown clears both along
        // with the matrices before handing back to GLWindow.
        glDisable(GL_CULL_FACE);
        glDisable(GL_NORMALIZE);
        glDisable(GL_RESCALE_NORMAL);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        GLWindow::TearDown();
    }

    // The file's cube spans -1..1; the scene puts it at (1, 2, 3). Its grey
    // material replaces the file's, whose texture is a checkerboard.
    static void loadCube()
    {
        // The library's load messages are captured so they stay out of the test output.
        CaptureStdout(
            [&]
            {
                AssetManager_Init();
                model_ = vorn_LoadModel(FbxTest_Fixture("cube.fbx").c_str());
                scene_ = vorn_LoadScene(FbxTest_Fixture("cube.fbx").c_str());
            });
        ASSERT_TRUE(Handle_IsValid(model_));
        ASSERT_TRUE(Handle_IsValid(scene_));
        Material* grey = keep(Material_Load("grey", nullptr, MaterialTypePlain));
        Material_SetDiffuseColor(grey, 0xCCCCCCFFu);
        // The file's material is kept because its pointer in the model is about to be overwritten.
        keep(AssetManager_GetModel(model_)->material); // the file's, still held
        AssetManager_GetModel(model_)->material = grey;
        Node* node = Scene_GetRootNode(AssetManager_GetScene(scene_));
        // Each node reached from the root through Node_FindChildByIndex(node, 1), until it gives
        // null, gets the grey material.
        for (; node != nullptr; node = Node_FindChildByIndex(node, 1))
            node->material = grey;
        // The mesh is kept for the node tree test, which builds its own scene around it.
        cube_ = AssetManager_GetModel(model_)->mesh;
    }

    // An orthographic view of the square of half width `half` round (x, y).
    static void view(float x, float y, float half)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A depth range of ten half widths either way leaves room for the cube at every scale
        // tried.
        glOrtho(x - half, x + half, y - half, y + half, -10 * half, 10 * half);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        TestWindow_Clear(0x000000FF);
    }

    static int litRed(void)
    {
        // glFinish makes sure the draw has completed before the centre pixel (16, 16) of the 32 by
        // 32 window is read; the top byte of the RGBA value is red.
        glFinish();
        return int(TestWindow_ReadPixel(16, 16) >> 24);
    }

    static bool on(GLenum cap)
    {
        return glIsEnabled(cap) == GL_TRUE;
    }
};
ModelHandle ScaledLighting::model_ = InvalidHandle;
SceneHandle ScaledLighting::scene_ = InvalidHandle;
Mesh* ScaledLighting::cube_ = nullptr;

TEST_F(ScaledLighting, AFaceIsLitAlikeAtEveryScaleAndTheCallersSwitchesStay)
{
    enum Draw
    {
        DrawModel,
        DrawModelRotated,
        DrawScene
    };
    auto draw = [](Draw how, float s)
    {
        if (how == DrawScene)
        {
            // The scene puts the cube at (1, 2, 3), which scale s moves to (s, 2s, 3s), so the
            // view is centred there with the same half width 2s as the model draws use.
            view(s, 2 * s, 2 * s);
            vorn_DrawScene(scene_, 0, 0, 0, s, 0);
        }
        else
        {
            view(0, 0, 2 * s);
            if (how == DrawModel)
                vorn_DrawModel(model_, 0, 0, 0, s, 0xFFFFFFFFu);
            else // a turn about the view axis keeps the face towards the eye
                vorn_DrawModelRotated(model_, 0, 0, 0, 0, 0, 90, s, 0xFFFFFFFFu);
        }
        return litRed();
    };
    struct Callers
    {
        bool normalize, rescale;
    };
    for (Draw how : {DrawModel, DrawModelRotated, DrawScene})
    {
        // The scale 1 draw of each kind is the reference its other scales must match.
        int reference = draw(how, 1);
        // 0.8 of the grey's 0.8 from the sun plus GL's ambient: about 173.
        EXPECT_NEAR(reference, 173, 6) << how;
        // Every mix of the caller's GL_NORMALIZE and GL_RESCALE_NORMAL is tried, and after each
        // draw the caller's own setting must still be in force.
        for (Callers callers : {Callers{false, false}, Callers{true, false}, Callers{false, true}, Callers{true, true}})
            for (float s : {0.01f, 0.5f, 1.0f, 3.0f, 100.0f})
            {
                SCOPED_TRACE(testing::Message() << "draw " << how << " scale " << s << " normalize "
                                                << callers.normalize << " rescale " << callers.rescale);
                callers.normalize ? glEnable(GL_NORMALIZE) : glDisable(GL_NORMALIZE);
                callers.rescale ? glEnable(GL_RESCALE_NORMAL) : glDisable(GL_RESCALE_NORMAL);
                // Within 3 percent of the reference, about 5 levels at 173.
                EXPECT_NEAR(draw(how, s), reference, reference * 0.03);
                EXPECT_EQ(on(GL_NORMALIZE), callers.normalize);
                EXPECT_EQ(on(GL_RESCALE_NORMAL), callers.rescale);
            }
    }
}

// A node's own scale, uniform or not, at any depth of the tree: the cube's
// +x face turned towards the eye, stretched along its own x (which a uniform
// rescaling gets wrong), under a parent scaled uniformly, or both.
TEST_F(ScaledLighting, NodeScalesInATreeKeepTheFaceLitAlike)
{
    // Each case pairs a parent scale with a child scale, from unscaled through uniform and
    // non-uniform combinations at either level.
    struct Case
    {
        const char* what;
        Vector3 parentScale, childScale;
    } cases[] = {
        {"unscaled", {1, 1, 1}, {1, 1, 1}},
        {"stretched child", {1, 1, 1}, {3, 1, 1}},
        {"uniform child", {1, 1, 1}, {0.5f, 0.5f, 0.5f}},
        {"uniform parent, stretched child", {2, 2, 2}, {0.5f, 1, 1}},
        {"stretched parent, uniform child", {1, 1, 0.25f}, {3, 3, 3}},
    };
    int reference = -1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene* scene = keep(Scene_CreateEmpty());
        Node* parent = keep(Node_Create(1));
        Node* child = keep(Node_Create(1));
        Scene_AddChildNode(scene, nullptr, parent);
        Scene_AddChildNode(scene, parent, child);
        Transform_SetScale3f(parent->transform, c.parentScale);
        // Turning the child -90 degrees about y brings the cube's +x face towards the eye, so the
        // child's x stretch is across that face rather than along its normal.
        child->transform->rotation = Vector3New(0, -90, 0);
        Transform_SetScale3f(child->transform, c.childScale);
        child->mesh = cube_;
        child->material = AssetManager_GetModel(model_)->material;
        view(0, 0, 4);
        Scene_Draw(scene);
        int red = litRed();
        // The first case, unscaled, sets the reference the rest must match.
        if (reference < 0)
            reference = red;
        EXPECT_NEAR(red, reference, reference * 0.03);
        // No draw in a node tree may leave normalisation or rescaling switched on.
        EXPECT_FALSE(on(GL_NORMALIZE));
        EXPECT_FALSE(on(GL_RESCALE_NORMAL));
    }
    EXPECT_NEAR(reference, 173, 6);
}
