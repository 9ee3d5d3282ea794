// The font cache of the ResourceManager lives with the fonts, so the render library does not
// depend on them.

#include <string>

#include "engine/file.h"
#include "engine/font/CTexFont.h"
#include "engine/font/FreetypeFont.h"
#include "engine/font/TextFont.h"
#include "engine/render/ResourceManager.h"
#include "engine/render/Texture.h"
#include "engine/utils.h"

TextFont* ResourceManager::getFont(const std::string& name) {
    auto it = _fonts.find(name);
    if (it != _fonts.end())
        return it->second;

    TextFont* font = nullptr;
    std::string fnt = name + ".fnt";
    if (File::exists(fnt.c_str())) {
        CTexFont* bitmap = new CTexFont();
        // A documents' copy that does not load, or gives no line height to set text with, gives
        // way to the bundle's file.
        LogHold held(File::readsDataCopy(fnt.c_str()));
        if ((!bitmap->Load(fnt.c_str()) || !(bitmap->_lineHeight > 0)) &&
            File::setAsideDataCopy(fnt.c_str(), "ResourceManager::getFont", "holds no font", &held)) {
            delete bitmap;
            bitmap = new CTexFont();
            bitmap->Load(fnt.c_str());
        }
        font = new TextFont(bitmap, getMaterial("materials/" + name + ".txt"));
    } else {
        if (Texture* texture = loadTextureFile(name + ".tga", "ResourceManager::getFont")) {
            File glyphs;
            if (glyphs.open((name + ".txt").c_str(), "rt")) {
                FreetypeFont* ft = new FreetypeFont();
                ft->loadGlyphs(glyphs);
                ft->_texture = texture;
                font = ft;
            } else {
                delete texture;
            }
        }
    }
    if (font)
        _fonts[name] = font;
    return font;
}
