// GL feedback capture for the 3D tests.
#include "meshfeedback.h"

#include <GL/gl.h>

std::vector<FeedbackPrimitive> Feedback_Capture(const std::function<void()>& draw)
{
    // 1 << 20 floats; static so the memory GL was given stays valid across calls and is allocated
    // only once.
    static std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns how many floats were written; on overflow it is negative, the
    // loop does not run, and no primitives come back.
    GLint used = glRenderMode(GL_RENDER);
    std::vector<FeedbackPrimitive> primitives;
    for (GLint i = 0; i < used;)
    {
        // Tokens are stored as floats among the data, so each is cast back to an int before
        // comparison.
        int token = static_cast<int>(buffer[i++]);
        FeedbackPrimitive p;
        p.kind = token == GL_LINE_RESET_TOKEN ? GL_LINE_TOKEN : token;
        int vertices = 0;
        if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
            token == GL_COPY_PIXEL_TOKEN)
            vertices = 1;
        else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
            vertices = 2;
        else if (token == GL_POLYGON_TOKEN)
            vertices = static_cast<int>(buffer[i++]);
        else if (token == GL_PASS_THROUGH_TOKEN)
        {
            // A pass-through token carries one value; it is skipped and no primitive is added.
            i++;
            continue;
        }
        // In GL_2D each vertex is exactly two floats, x then y, so i advances by two per vertex.
        for (int v = 0; v < vertices; v++, i += 2)
        {
            p.xy.push_back(buffer[i]);
            p.xy.push_back(buffer[i + 1]);
        }
        primitives.push_back(p);
    }
    return primitives;
}

float Feedback_SignedArea(const FeedbackPrimitive& polygon)
{
    float area = 0;
    size_t n = polygon.xy.size() / 2;
    for (size_t i = 0; i < n; i++)
    {
        size_t j = (i + 1) % n;
        // Shoelace formula with j wrapping to the first vertex; the square (0,0),(1,0),(1,1),(0,1)
        // gives 0+1+1+0 = 2, and an empty polygon gives 0 without reaching the modulo.
        area += polygon.xy[2 * i] * polygon.xy[2 * j + 1] - polygon.xy[2 * j] * polygon.xy[2 * i + 1];
    }
    return area;
}
