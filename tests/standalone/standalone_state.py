"""The standalone program's settings file as the tests read and write it: JUCE's
properties file, whose "filterState" holds the plug-in's state as JUCE's binary XML in
JUCE's own base64 form."""

import xml.etree.ElementTree as ElementTree

# JUCE's own base64 alphabet (MemoryBlock::toBase64Encoding): "<size>.<characters>",
# six bits a character, least significant first.
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
XML_BINARY_MAGIC = 0x21324356  # AudioProcessor::copyXmlToBinary


def juce_base64(text):
    size, _, characters = text.partition(".")
    number = 0
    for i, character in enumerate(characters):
        number |= JUCE_BASE64.index(character) << (6 * i)
    return number.to_bytes((len(characters) * 6 + 7) // 8, "little")[:int(size)]


def to_juce_base64(data):
    number = int.from_bytes(data, "little")
    characters = ((len(data) * 8) + 5) // 6
    return f"{len(data)}." + "".join(JUCE_BASE64[(number >> (6 * i)) & 63] for i in range(characters))


def values(settings):
    """The settings file's VALUE elements by name."""
    return {value.get("name"): value for value in ElementTree.parse(settings).getroot().iter("VALUE")}


def state_tree(encoded):
    """The processor's state tree from the text of a "filterState"; None when it holds none."""
    data = juce_base64(encoded)
    if len(data) < 8 or int.from_bytes(data[0:4], "little") != XML_BINARY_MAGIC:
        return None
    length = int.from_bytes(data[4:8], "little")
    return ElementTree.fromstring(data[8:8 + length].rstrip(b"\0"))


def encoded_state(tree):
    """A "filterState" text holding the state tree."""
    text = ElementTree.tostring(tree, encoding="utf-8") + b"\0"
    return to_juce_base64(XML_BINARY_MAGIC.to_bytes(4, "little") + len(text).to_bytes(4, "little") + text)


def write_settings(settings, tree):
    """A settings file that holds only the plug-in's state, as the program reads it at start."""
    root = ElementTree.Element("PROPERTIES")
    ElementTree.SubElement(root, "VALUE", name="filterState", val=encoded_state(tree))
    settings.parent.mkdir(parents=True, exist_ok=True)
    ElementTree.ElementTree(root).write(settings, encoding="UTF-8", xml_declaration=True)
