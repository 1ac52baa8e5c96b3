// The camera's post-effect buffers and passes: the scene drawn into posteffectbuffer, an
// optional blur stage into two smaller buffers, and the chain of effect shaders alternating
// between posteffectbuffer and pingpongbuffer, the last pass drawing into the target.
// Missing buffers or blur shaders skip the passes that need them.
#include "core/GraphicsDriver.h"
#include "graphics/Buffer.h"
#include "graphics/Context.h"
#include "graphics/OcclusionQuery.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "scene/Camera.h"

namespace Corvantis {

namespace {

void Drop(Buffer*& buffer) {
    if (buffer) buffer->Release();
    buffer = nullptr;
}

int Samples(Buffer* buffer) {
    Texture* t = buffer ? buffer->GetColorTexture(0) : nullptr;
    return t ? t->samples : 0;
}

Vec2 SizeOf(Buffer* buffer) {
    return Vec2(static_cast<float>(buffer->GetWidth()), static_cast<float>(buffer->GetHeight()));
}

}  // namespace

// The sample count the post-effect buffer is made with: the largest of 0, 1, 2, 4, ..., 32
// not above the stored mode nor above what the driver can make.
static int EffectiveSamples(int mode) {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    const int limit = gd ? gd->GetMaxMultisample() : 0;
    int samples = 0;
    for (int n : {1, 2, 4, 8, 16, 32})
        if (n <= mode && n <= limit) samples = n;
    return samples;
}

void Camera::RenderPostEffectsBegin(int w, int h) {
    const int samples = EffectiveSamples(multisamplemode);
    if (posteffectbuffer && (Samples(posteffectbuffer) != samples || posteffectbuffer->GetWidth() != w ||
                             posteffectbuffer->GetHeight() != h))
        ReleasePostEffectBuffers();
    if (posteffects.size() >= 2) {
        if (!pingpongbuffer) pingpongbuffer = Buffer::Create(w, h, 1, 0, 0);
    } else {
        Drop(pingpongbuffer);
    }
    if (posteffectsenabled) {
        if (!posteffectbuffer) posteffectbuffer = Buffer::Create(w, h, 1, 1, samples);
        // Multisampled textures cannot be sampled by the effects: they read a resolved copy.
        if (posteffectbuffer && samples > 0 && !resolvebuffer) resolvebuffer = Buffer::Create(w, h, 1, 1, 0);
    } else {
        Drop(posteffectbuffer);
    }
    if (!posteffectbuffer || samples == 0) Drop(resolvebuffer);
    if (blurenabled) {
        if (!blurbuffers[0]) {
            blurbuffers[0] = Buffer::Create(w / 2, h / 2, 1, 0, 0);
            blurbuffers[1] = Buffer::Create(w / 4, h / 4, 1, 0, 0);
            for (int n = 0; n < 2; ++n)
                if (blurbuffers[n] && blurbuffers[n]->GetColorTexture(0))
                    blurbuffers[n]->GetColorTexture(0)->SetFilter(Texture::Smooth);
        }
    } else {
        for (Buffer*& buffer : blurbuffers) Drop(buffer);
    }
}

void Camera::RenderPostEffects(Buffer* target) {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    Context* C = Context::GetCurrent();
    if (!gd || !C || !posteffectbuffer) return;
    PlainDrawing plain;
    gd->SetShader(nullptr);
    // The image the passes read: the scene, or its resolved copy.
    Buffer* scene = resolvebuffer ? resolvebuffer : posteffectbuffer;

    if (blurbuffers[0]) {
        if (!blurxshader) blurxshader = Shader::Load("Shaders/PostProcess/BlurX.shader", 0);
        if (!bluryshader) bluryshader = Shader::Load("Shaders/PostProcess/BlurY.shader", 0);
        if (blurxshader && bluryshader && blurbuffers[1]) {
            Buffer* b0 = blurbuffers[0];
            Buffer* b1 = blurbuffers[1];
            b0->Enable();
            blurxshader->Enable();
            blurxshader->SetVec2("buffersize", SizeOf(b0));
            blurxshader->SetVec2("orientation", Vec2(1, 0));
            C->DrawImage(scene->GetColorTexture(0), 0, 0, SizeOf(b0).x, SizeOf(b0).y);
            b1->Enable();
            bluryshader->Enable();
            bluryshader->SetVec2("buffersize", SizeOf(b1));
            C->DrawImage(b0->GetColorTexture(0), 0, 0, SizeOf(b1).x, SizeOf(b1).y);
            gd->SetShader(nullptr);
        }
    }

    const int n = static_cast<int>(posteffects.size());
    if (n > 0) {
        if (Texture* depth = scene->GetDepthTexture()) depth->Bind(1);
        for (int i = 0; i < n; ++i) {
            Buffer* input = i % 2 == 0 ? scene : pingpongbuffer;
            Buffer* output = i == n - 1 ? target : (i % 2 == 0 ? pingpongbuffer : scene);
            // Without the ping-pong buffer the passes between the first and the last
            // have nowhere to go.
            if (!input || !output) continue;
            // The target goes on returning where it did before the render.
            if (output == target)
                output->EnableAgain();
            else
                output->Enable();
            input->GetColorTexture(0)->Bind(0);
            if (i == 0 && blurbuffers[1]) blurbuffers[1]->GetColorTexture(0)->Bind(2);
            Shader* effect = posteffects[i];
            effect->Enable();
            if (blurbuffers[1]) effect->SetVec2("blurbuffersize", SizeOf(blurbuffers[1]));
            effect->SetVec2("gbuffersize", SizeOf(posteffectbuffer));
            C->DrawRect(0, 0, static_cast<float>(output->GetWidth()), static_cast<float>(output->GetHeight()), 0);
        }
        gd->SetShader(nullptr);
    }
}

// Without the driver's own pass: each queued box drawn solid inside its query.
void Camera::DrawOcclusionQueries() {
    for (OcclusionQuery* query : occlusionqueue) {
        query->Begin();
        DrawAABB(query->box, 0);
        query->End();
    }
    occlusionqueriesdrawn = static_cast<int>(occlusionqueue.size());
    occlusionqueue.clear();
}

}  // namespace Corvantis
