// Shader data of the Metal renderer: uniform structs written into per-lane rings of blocks and
// bound by offset, and equal meshes drawn as instances of one draw, one struct copy per instance.

#include <algorithm>

#include "engine/MetalRender/MetalRender.h"
#include "engine/MetalRender/MetalShader.h"
#include "engine/MetalRender/MetalShaderData.h"
#include "engine/clock.h"
#include "engine/render/Geometry.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/utils.h"

static const char* const kMetalRenderSource = "source/engine/MetalRender/MetalRender";

// ---------------------------------------------------------------------------------------------------
// MetalShaderData

MetalShaderData::MetalShaderData(MetalShader* owner) : shader(owner) { all().push_back(this); }

// The registry in all() must never keep a pointer to a deleted object, because resetUniformBlocks
// walks it every time a lane is reset. The remove-erase drops every entry equal to this one.
MetalShaderData::~MetalShaderData() {
    std::vector<MetalShaderData*>& list = all();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// This is a function-local static, built at first use. It lists every live MetalShaderData: the
// constructor adds to it and the destructor removes from it.
std::vector<MetalShaderData*>& MetalShaderData::all() {
    static std::vector<MetalShaderData*> list;
    return list;
}

// The program pointer is cleared before the delete, so the shader is never left holding a deleted
// object.
void MetalShaderData::destroy(Shader* shader) {
    if (!shader || !shader->_program)
        return;
    auto* data = dynamic_cast<MetalShaderData*>(shader->_program);
    shader->_program = nullptr;
    delete data;
}

void MetalShaderData::destroyAll() {
    // This works on a copy because each delete runs the destructor, which erases from all().
    // Looping over the registry itself would invalidate the loop's iterators.
    std::vector<MetalShaderData*> list = all();
    for (MetalShaderData* data : list) {
        data->shader->_program = nullptr;
        delete data;
    }
}

// This is null for a null shader, or for a program that is not a MetalShaderData.
static MetalShaderData* dataOf(Shader* shader) {
    return shader ? dynamic_cast<MetalShaderData*>(shader->_program) : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Shader slots

void MetalRender::createShader(Shader* shader) {
    // An existing program is kept as it is. setShader calls this only when _program is null.
    if (!shader || shader->_program)
        return;
    auto* metal = dynamic_cast<MetalShader*>(shader);
    if (!metal) {
        // Shader text cannot be compiled here: only the precompiled classes have functions.
        if (_refusedShaders.insert(shader).second)
            Logger::error("[MetalRender::createShader] the shader %s (%u bytes of source) is no Metal shader class; "
                          "meshes using it are not drawn",
                          shader->_file.empty() ? "made in code" : ("'" + shader->_file + "'").c_str(),
                          shader->_sourceLength);
        // A refused shader keeps a null _program, so each setShader tries again. The set lets only
        // the first attempt log.
        return;
    }
    auto* data = new MetalShaderData(metal);
    data->fill(*metal, false);
    // Each block buffer holds 1000 copies of one struct. For example, a 64-byte struct gets a
    // 64000-byte buffer.
    data->blockCapacity = 1000;
    data->fragmentFunction = library ? library->newFunctionWithName(metal->getFragmentFunctionName()) : nullptr;
    if (!data->fragmentFunction)
        Logger::message(">> ERROR: Couldn't load fragment function from default library");
    data->vertexFunction = library ? library->newFunctionWithName(metal->getVertexFunctionName()) : nullptr;
    if (!data->vertexFunction)
        Logger::message(">> ERROR: Couldn't load vertex function from default library");
    shader->_program = data;
}

void MetalRender::setShader(Shader* shader) {
    if (shader && !shader->_program)
        createShader(shader);
    MetalShaderData* data = dataOf(shader);
    Render::setShader(shader);
    // Light bindings belong to the previous shader, so they are forgotten and bound again for this
    // one.
    for (Light*& light : boundLights)
        light = nullptr;
    currentShader = shader;
    currentData = data;
    currentProgram = data;
    if (!data)
        return;
    // Each shader keeps its own projection and view values, so they are written again at every
    // switch.
    writeUniformMatrix4(data->projMat, projection.m);
    writeUniformMatrix4(data->viewMat, view.m);
}

void MetalRender::useShader(Shader* shader) {
    // Every uniform of every struct is flagged as changed, so the next applyShader writes each
    // struct out again.
    ++programSwitches;
    auto* metal = dynamic_cast<MetalShader*>(shader);
    if (!metal)
        return;
    for (int s = 0; s < metal->getNumberOfUniformStructs(); ++s)
        for (ShaderUniform* u : metal->getUniforms(s))
            u->_changed = 1;
}

void MetalRender::commitUniforms(Shader*) {
    if (!currentData)
        return;
    // Zero pending instances makes applyShader bind each struct it writes.
    applyShader(currentShader, 0);
}

// Only the write positions rewind, and the buffers are kept. The lane's next use overwrites its
// copies from the first slot, and the block lists grow but never shrink.
void MetalRender::resetUniformBlocks(uint32_t lane) {
    for (MetalShaderData* data : MetalShaderData::all())
        for (int s = 0; s < MetalShaderData::MaxStructs; ++s) {
            for (UniformBlock& block : data->blocks[lane][s])
                block.count = 0;
            data->currentBlock[lane][s] = 0;
        }
}

void MetalRender::applyShader(Shader* shader, uint32_t pendingInstances) {
    MetalShaderData* data = dataOf(shader);
    XAssert(data ? 1 : 0, "data != NULL", kMetalRenderSource, 973);
    MetalShader* metal = data->shader;
    // Without an encoder nothing would read the copies, and the lane may still be on the GPU:
    // the values keep their changed flags for the next encoder.
    if (!encoder)
        return;
    // Each frame index has its own rings of blocks, so writing for one frame leaves the copies of
    // other lanes as they are.
    const uint32_t lane = frameIndex;
    for (int s = 0; s < metal->getNumberOfUniformStructs(); ++s) {
        std::vector<ShaderUniform*>& members = metal->getUniforms(s);
        bool changed = false;
        for (ShaderUniform* u : members)
            changed = changed || u->_changed;
        const bool perInstance = metal->isPerInstanceStruct(s) != 0;
        // A new encoder has no uniform buffers bound: every struct goes out again on it.
        const bool boundHere = data->boundEncoder[s] == encoderSerial;
        // An unchanged shared struct is still bound. A per-instance struct is written for every
        // mesh, so copy n of a batch always belongs to instance n.
        if (!changed && boundHere && !perInstance)
            continue;
        const uint32_t size = MetalShader::structByteSize(members);
        if (size == 0)
            continue;

        std::vector<UniformBlock>& blocks = data->blocks[lane][s];
        uint32_t& current = data->currentBlock[lane][s];
        bool rebind = false;
        // The first write of this struct in this lane allocates its first block and must bind it.
        if (blocks.empty()) {
            blocks.push_back({device->newBuffer((uint64_t)size * data->blockCapacity,
                                                mtl::ResourceCPUCacheModeDefaultCache),
                              0});
            current = 0;
            rebind = true;
        }
        // A full block moves the write on to the next block. That block is either reused from an
        // earlier frame or newly allocated, and since the buffer changes it must be bound. For
        // example, with count 1000 in block 0 of a one-block list, current becomes 1 and a second
        // buffer is added.
        if (blocks[current].count >= data->blockCapacity) {
            ++current;
            if (current >= blocks.size())
                blocks.push_back({device->newBuffer((uint64_t)size * data->blockCapacity,
                                                    mtl::ResourceCPUCacheModeDefaultCache),
                                  0});
            rebind = true;
        }
        UniformBlock& block = blocks[current];
        // For example, a 64-byte struct with 3 copies already in the block is written at byte 192.
        const uint64_t offset = (uint64_t)block.count * size;
        MetalShader::writeStruct(members, static_cast<uint8_t*>(block.buffer->contents()) + offset);

        // Inside a batch the buffer stays bound at the first instance's offset, and copy n follows
        // in the same block. Binding happens only for the first mesh of a batch, after a block
        // change, or on a new encoder. Vertex slots sit one above the fragment slots.
        if (pendingInstances == 0 || rebind || !boundHere) {
            const int stage = metal->getUniformStage();
            if (stage == MetalStageVertex || stage == MetalStageBoth)
                encoder->setVertexBuffer(block.buffer, offset, (uint32_t)s + 1);
            if (stage == MetalStageFragment || stage == MetalStageBoth)
                encoder->setFragmentBuffer(block.buffer, offset, (uint32_t)s);
            data->boundEncoder[s] = encoderSerial;
        }
        // The count advances only after the write, so it always equals the next free slot.
        ++block.count;
    }
    Render::commitUniforms(shader);
}

// ---------------------------------------------------------------------------------------------------
// Instanced drawing

bool MetalRender::batchMustBreak(MetalShader* shader, MetalShaderData* data) {
    const uint32_t lane = frameIndex;
    for (int s = 0; s < shader->getNumberOfUniformStructs(); ++s) {
        bool changed = false;
        for (ShaderUniform* u : shader->getUniforms(s))
            changed = changed || u->_changed;
        const std::vector<UniformBlock>& blocks = data->blocks[lane][s];
        if (shader->isPerInstanceStruct(s)) {
            // This mesh's copy must follow the previous one in the same block.
            if (blocks.empty() || blocks[data->currentBlock[lane][s]].count >= data->blockCapacity)
                return true;
        } else if (changed || data->boundEncoder[s] != encoderSerial) {
            return true;
        }
    }
    return false;
}

void MetalRender::renderMeshes(const std::vector<Mesh*>& meshes) {
    uint32_t pending = 0;
    Mesh* batch = nullptr;
    // The batch is drawn with the index range of its last mesh, repeated pending times.
    auto drawBatch = [&]() {
        if (!pending || !batch)
            return;
        mtl::PrimitiveType type = batch->_geometry->getPrimitiveType() == PrimitiveLines ? mtl::PrimitiveTypeLine
                                                                                           : mtl::PrimitiveTypeTriangle;
        drawPrimitive(type, batch->getFirstIndex(), batch->getIndexCount(), pending);
        pending = 0;
    };

    for (Mesh* mesh : meshes) {
        if (!prepareMesh(mesh))
            continue;
        // A mesh whose shader has no Metal program is skipped without being counted.
        if (!currentData)
            continue;
        MetalShaderData* data = dataOf(currentShader);
        XAssert(data ? 1 : 0, "data != NULL", kMetalRenderSource, 1744);
        // The break must come before applyShader writes this mesh's copy. The mesh then opens a
        // new batch with pending 0, so its structs are bound. For example, three meshes with only
        // a per-instance struct write offsets 0, size and 2×size, bind once, and draw 3 instances.
        if (pending > 0 && data->shader->getNumberOfUniformStructs() > 0 && batchMustBreak(data->shader, data))
            drawBatch();
        applyShader(currentShader, pending);
        mesh->_lastDrawn = (uint32_t)frameTime().msSinceStart;
        batch = mesh;
        ++pending;
    }
    // The last batch is still pending after the loop and is drawn here.
    drawBatch();
}
