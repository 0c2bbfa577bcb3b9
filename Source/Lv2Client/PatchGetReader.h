#pragma once

// A host's patch:Get asks the plug-in for the current value of one of its properties, or of all
// of them when it names none. LV2 hosts such as Ardour ask when they load a plug-in, and show
// what comes back as the value of the plug-in's parameters.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

namespace tidemark::lv2
{
class PatchGetReader
{
public:
    PatchGetReader(LV2_URID_Map map, const char* pluginUri)
    {
        const auto get = [&map](const char* uri) { return map.map(map.handle, uri); };
        atomObject = get(LV2_ATOM__Object);
        atomBlank = get(LV2_ATOM__Blank);
        atomUrid = get(LV2_ATOM__URID);
        patchGet = get(LV2_PATCH__Get);
        patchSubject = get(LV2_PATCH__subject);
        patchProperty = get(LV2_PATCH__property);
        plugin = get(pluginUri);
    }

    // For a patch:Get addressed to this plug-in, calls answer(property): the URID of the property
    // asked for, or 0 (never a URID) when the host asks for every property.
    template <typename Answer> void read(const LV2_Atom_Event* event, Answer&& answer) const
    {
        if (event->body.type != atomObject && event->body.type != atomBlank)
            return;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != patchGet)
            return;

        const LV2_Atom* subject = nullptr;
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get(object, patchSubject, &subject, patchProperty, &property, 0);
        if (subject != nullptr && uridIn(subject) != plugin)
            return;
        if (property == nullptr)
            answer(LV2_URID{0});
        else if (const auto asked = uridIn(property); asked != 0)
            answer(asked);
    }

private:
    LV2_URID uridIn(const LV2_Atom* atom) const
    {
        return atom->type == atomUrid && atom->size == sizeof(LV2_URID)
                   ? reinterpret_cast<const LV2_Atom_URID*>(atom)->body
                   : LV2_URID{0};
    }

    LV2_URID atomObject, atomBlank, atomUrid, patchGet, patchSubject, patchProperty, plugin;
};
} // namespace tidemark::lv2
