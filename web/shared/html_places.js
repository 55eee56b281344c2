// Where the values of an `html` template land, read from its static text by the rules HTML's
// tokenizer follows, once per template. The places, in order: a string is static markup, a number
// the index of a value that lands in text or among a tag's names, and an `AttributeValue` an
// attribute value that holds at least one value, so that it can be quoted and checked whole.

const BLANK = /[\t\n\f\r ]/;
// What may follow "<" for it to open a tag (or a comment, or a declaration) rather than be text.
const TAG_OPENER = /[a-zA-Z/!?]/;
// Attributes whose value the page follows as an address.
const ADDRESS_ATTRIBUTES = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'data']);

const Text = 0;
const TagOpen = 1;
const TagName = 2;
const BeforeName = 3;
const Name = 4;
const AfterName = 5;
const BeforeValue = 6;
const Value = 7;

// `quote` is the template's own quote, or '' when the template left the value unquoted;
// `pieces` are static strings and value indices; `address` says the value is followed as an
// address (also when a value names the attribute).
class AttributeValue {
  constructor(name, quote) {
    this.address = name === null || ADDRESS_ATTRIBUTES.has(name);
    this.quote = quote;
    this.pieces = [];
  }
}

// An unquoted value gets quotes from `html`, so a quote in its static text must not end it.
function addStatic(place, text) {
  if (text) place.pieces.push(place.quote ? text : text.replaceAll('"', '&quot;'));
}

class Reader {
  constructor() {
    this.places = [];
    this.markup = ''; // static markup not yet in places
    this.state = Text;
    this.name = ''; // the attribute being read, lower case; null when a value names it
    this.value = null; // { place, text }: the attribute value being read
  }

  read(text) {
    for (const c of text) this.step(c);
  }

  step(c) {
    switch (this.state) {
      case Text:
      case TagOpen:
        this.markup += c;
        if (c === '<') this.state = TagOpen;
        else this.state = this.state === TagOpen && TAG_OPENER.test(c) ? TagName : Text;
        return;
      case TagName:
        this.markup += c;
        if (c === '>') this.state = Text;
        else if (BLANK.test(c) || c === '/') this.state = BeforeName;
        return;
      case BeforeName:
      case Name:
      case AfterName:
        this.markup += c;
        this.stepInNames(c);
        return;
      case BeforeValue:
        if (c === '"' || c === "'") {
          this.markup += c;
          this.openValue(c);
        } else if (BLANK.test(c) || c === '>') {
          this.markup += c;
          if (c === '>') this.state = Text;
        } else {
          this.openValue('');
          this.value.text += c;
        }
        return;
      case Value:
        this.stepInValue(c);
        return;
    }
  }

  stepInNames(c) {
    if (c === '>') this.state = Text;
    else if (c === '/') this.state = BeforeName;
    else if (c === '=' && this.state !== BeforeName) this.state = BeforeValue;
    else if (BLANK.test(c)) this.state = this.state === Name ? AfterName : this.state;
    else if (this.state === Name) this.name &&= this.name + c.toLowerCase();
    else {
      this.name = c.toLowerCase();
      this.state = Name;
    }
  }

  stepInValue(c) {
    const { quote } = this.value.place;
    if (quote ? c !== quote : !BLANK.test(c) && c !== '>') {
      this.value.text += c;
      return;
    }
    this.closeValue();
    this.state = BeforeName;
    if (quote) this.markup += c;
    else this.step(c);
  }

  // A value lands where the static text before it left off.
  hole(index) {
    switch (this.state) {
      case BeforeValue:
        this.openValue('');
      // falls through: the value begins the attribute's value
      case Value:
        addStatic(this.value.place, this.value.text);
        this.value.place.pieces.push(index);
        this.value.text = '';
        return;
      case TagOpen:
        this.state = TagName;
        break;
      case BeforeName:
      case AfterName:
        this.state = Name;
      // falls through: the value is (part of) an attribute's name
      case Name:
        this.name = null;
        break;
    }
    this.flush();
    this.places.push(index);
  }

  openValue(quote) {
    this.value = { place: new AttributeValue(this.name, quote), text: '' };
    this.state = Value;
  }

  closeValue() {
    const { place, text } = this.value;
    this.value = null;
    if (!place.pieces.length) {
      this.markup += text;
      return;
    }
    addStatic(place, text);
    this.flush();
    this.places.push(place);
  }

  flush() {
    if (this.markup) this.places.push(this.markup);
    this.markup = '';
  }

  end() {
    if (this.value) this.closeValue();
    this.flush();
    return this.places;
  }
}

const PLACES = new WeakMap();

// The places of a template's static strings; the same strings give the same (cached) places.
export function templatePlaces(strings) {
  let places = PLACES.get(strings);
  if (places) return places;
  const reader = new Reader();
  strings.forEach((text, i) => {
    if (i) reader.hole(i - 1);
    reader.read(text);
  });
  places = reader.end();
  PLACES.set(strings, places);
  return places;
}
