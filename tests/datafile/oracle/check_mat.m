1;
% Checks the MAT fixtures written by OracleTest with Octave: octave --eval "folder='...'; check_mat".
function check(condition, what)
  if ~condition
    error('FAILED: %s', what);
  end
end
m = load(fullfile(folder, 'dev8.mat'));
check(isequal(fieldnames(m), {'dev8'}), 'one variable per device');
check(isequal(size(m.dev8.demods), [1 2]), 'demods is a 1 x 2 struct array');
check(isequal(m.dev8.demods(1).sample.x, [1 2 3]), 'demod 0 x');
check(isa(m.dev8.demods(1).sample.timestamp, 'uint64'), 'raw time stamps');
check(m.dev8.demods(2).sample.x == 7, 'demod 1 x');
check(m.dev8.imps.sample.z(2) == 3 + 4i, 'complex z');
check(isequal(size(m.dev8.scopes.wave(1).wave), [1000 2]), 'channel blocks 1000 x 2');
check(isa(m.dev8.scopes.wave(1).wave, 'int16'), 'int16 scope data');
check(isequal(size(m.dev8.scopes.wave(2).wave), [2 1000]), 'interleaved 2 x 1000');
check(islogical(m.dev8.demods(1).sample.time.dataloss), 'logical loss flag');
check(isequal(double(m.dev8.props.name(1:2)), [194 176]), 'degree sign intact (UTF-8 in Octave)');
g = load(fullfile(folder, 'grid.mat'));
check(isequal(g.dev8.demods.sample.x, [0 1 2; 3 4 5]), '2 x 3 grid row by row');
x = load(fullfile(folder, 'x.mat'));
check(x.x == 2, 'the 200-byte file');
printf('octave oracle: MAT files OK\n');
