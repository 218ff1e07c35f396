  var readState = function () {
    var text = api(ZORBE.method.state);
    if (typeof text !== 'string') return null;
    var state = {};
    text.split('&').forEach(function (field) {
      var eq = field.indexOf('=');
      state[field.slice(0, eq)] = decodeURIComponent(field.slice(eq + 1));
    });
    ZORBE.numberFields
      .forEach(function (key) { state[key] = Number(state[key]); });
    return state;
  };

