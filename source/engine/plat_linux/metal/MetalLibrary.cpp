// The shader functions the stand-in device knows, and the libraries that hold them.

#include <cctype>
#include <cstring>
#include <fstream>

#include "engine/plat_linux/metal/MetalInternal.h"

namespace mtl {

namespace {

// What each shader class's two functions read. Uniform structs go to vertex buffer index s + 1 and/or
// fragment buffer index s by the class's stage (0 fragment, 1 vertex, 2 both); vertex buffer 0 holds
// the vertices: position, texture coordinates and normal as floats, then the colour either as four
// bytes or as three floats.
struct ClassFunctions {
    // One entry of kClasses, turned into a vertex and a fragment function by
    // buildStandardFunctions; structSizes holds up to two uniform sizes, of which only the first
    // structCount are read.
    const char* name;
    uint32_t structCount;
    uint32_t structSizes[2];
    // Compared with each struct index s, so at most one struct per class is marked per-instance in
    // the BufferUse entries it produces.
    int perInstanceStruct;  // -1: none
    int stage;
    bool floatColour;
};

// Each row yields two functions, "<name>VertexShader" and "<name>FragmentShader", in table order;
// the sizes are used as given.
const ClassFunctions kClasses[] = {
    {"DecalShader", 1, {192, 0}, 0, 1, false},
    {"ParticlesShader", 1, {192, 0}, 0, 1, false},
    {"BrightpassShader", 1, {8, 0}, -1, 0, true},
    {"BlurHShader", 1, {16, 0}, -1, 1, true},
    {"BlurVShader", 1, {16, 0}, -1, 2, true},
    {"CombineShader", 1, {4, 0}, -1, 1, true},
    {"DebugDrawShader", 1, {192, 0}, -1, 1, true},
    {"MenuShader", 2, {128, 80}, 1, 1, false},
    {"ModelShader", 2, {288, 128}, 1, 1, false},
    {"TextShader", 2, {128, 80}, 1, 1, true},
    {"ModelRefShader", 2, {272, 112}, 1, 1, false},
    {"StencilMaskShader", 1, {192, 0}, 0, 1, false},
    {"MenuProgressbarShader", 1, {224, 0}, 0, 1, false},
    {"UVScrollShader", 2, {144, 96}, 1, 2, false},
    {"SkyShader", 1, {192, 0}, 0, 1, false},
    {"OutlineShader", 1, {224, 0}, 0, 1, false},
};

// MenuShader (stage 1, two structs, per-instance 1) gives vertex uses {1,128,false} and
// {2,80,true}, no fragment uses and stride 36; BlurVShader (stage 2) gives vertex {1,16,false} and
// fragment {0,16,false} with stride 44.
std::vector<FunctionPtr> buildStandardFunctions() {
    std::vector<FunctionPtr> out;
    for (const ClassFunctions& c : kClasses) {
        std::vector<BufferUse> vertexUses, fragmentUses;
        for (uint32_t s = 0; s < c.structCount; ++s) {
            bool perInstance = (int)s == c.perInstanceStruct;
            if (c.stage == 1 || c.stage == 2)
                vertexUses.push_back({s + 1, c.structSizes[s], perInstance});
            if (c.stage == 0 || c.stage == 2)
                fragmentUses.push_back({s, c.structSizes[s], perInstance});
        }
        // Position 12 + texture coordinates 8 + normal 12 = 32 bytes, plus 12 for a float colour
        // (44) or 4 for a byte colour (36).
        uint32_t stride = 12 + 8 + 12 + (c.floatColour ? 12 : 4);
        out.push_back(std::make_shared<Function>(std::string(c.name) + "VertexShader", FunctionTypeVertex, stride,
                                                 vertexUses));
        out.push_back(std::make_shared<Function>(std::string(c.name) + "FragmentShader", FunctionTypeFragment, 0,
                                                 fragmentUses));
    }
    // The depth-clearing quad: bare positions, no uniforms.
    out.push_back(std::make_shared<Function>("ClearShaderVertexShader", FunctionTypeVertex, 12,
                                             std::vector<BufferUse>()));
    // Fragment functions always get stride 0; only vertex functions describe vertex buffer 0.
    out.push_back(std::make_shared<Function>("ClearShaderFragmentShader", FunctionTypeFragment, 0,
                                             std::vector<BufferUse>()));
    return out;
}

bool isIdentifierChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// True when the text defines `name` as a function: the whole identifier followed by "(".
bool definesFunction(const std::string& text, const std::string& name) {
    size_t at = 0;
    // A match needs a non-identifier character (or the start) before it and a "(" after optional
    // whitespace, so "XModelShaderVertexShader(" and "ModelShaderVertexShader2(" do not count,
    // while "ModelShaderVertexShader (" does.
    while ((at = text.find(name, at)) != std::string::npos) {
        size_t end = at + name.size();
        bool startOk = at == 0 || !isIdentifierChar(text[at - 1]);
        size_t p = end;
        while (p < text.size() && std::isspace((unsigned char)text[p]))
            ++p;
        if (startOk && p < text.size() && text[p] == '(' && (end >= text.size() || !isIdentifierChar(text[end])))
            return true;
        // Searching resumes after this occurrence, so every occurrence is tried once.
        at = end;
    }
    return false;
}

}  // namespace

// Built once on first call by the function-local static; every library from it shares the same
// Function objects.
const std::vector<FunctionPtr>& standardFunctions() {
    static const std::vector<FunctionPtr> functions = buildStandardFunctions();
    return functions;
}

// Linear search by exact name; the first match wins and nullptr means the library lacks it.
FunctionPtr Library::newFunctionWithName(const std::string& name) const {
    for (const FunctionPtr& f : _functions)
        if (f->name() == name)
            return f;
    return nullptr;
}

std::vector<std::string> Library::functionNames() const {
    std::vector<std::string> names;
    for (const FunctionPtr& f : _functions)
        names.push_back(f->name());
    return names;
}

// Without the device flag no default library exists and nullptr is returned with no error.
LibraryPtr Device::newDefaultLibrary() {
    if (!_hasDefaultLibrary)
        return nullptr;
    return std::make_shared<Library>(standardFunctions());
}

// Only the first four bytes are checked; any file starting with "MTLB" yields the full standard
// set, whatever follows. The error is only filled when a pointer is passed.
LibraryPtr Device::newLibraryWithFile(const std::string& path, ErrorPtr* error) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {0, 0, 0, 0};
    if (!in || !in.read(magic, 4) || std::memcmp(magic, "MTLB", 4) != 0) {
        if (error)
            *error = std::make_shared<Error>(Error{in ? "Invalid library file: " + path : "Library file not found: " + path});
        return nullptr;
    }
    return std::make_shared<Library>(standardFunctions());
}

// The library holds only the standard functions whose names the source defines, in standard order,
// not in source order; a source defining none fails.
LibraryPtr Device::newLibraryWithSource(const std::string& source, ErrorPtr* error) {
    std::vector<FunctionPtr> found;
    for (const FunctionPtr& f : standardFunctions())
        if (definesFunction(source, f->name()))
            found.push_back(f);
    if (found.empty()) {
        if (error)
            *error = std::make_shared<Error>(Error{"Compilation failed: the source defines no known shader function"});
        return nullptr;
    }
    return std::make_shared<Library>(found);
}

}  // namespace mtl
