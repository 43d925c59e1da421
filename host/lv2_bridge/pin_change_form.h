// The form of a pin change on the bridge's atom port: an atom:Object of type
// SE_LV2_PIN_CHANGE with an atom:Int SE_LV2_PIN (the module's pin index), an optional atom:Int
// SE_LV2_STATUS (the pin status; static when left out) and an optional SE_LV2_VALUE (atom:Int: the
// pin's 32-bit value as a module receives it; atom:Float: the value of a control port).
#ifndef SE_LV2_BRIDGE_PIN_CHANGE_FORM_H
#define SE_LV2_BRIDGE_PIN_CHANGE_FORM_H

#define SE_LV2_NAMESPACE "urn:se-module:lv2#"
#define SE_LV2_PIN_CHANGE SE_LV2_NAMESPACE "PinChange"
#define SE_LV2_PIN SE_LV2_NAMESPACE "pin"
#define SE_LV2_STATUS SE_LV2_NAMESPACE "status"
#define SE_LV2_VALUE SE_LV2_NAMESPACE "value"

#endif  // SE_LV2_BRIDGE_PIN_CHANGE_FORM_H
