% Stands in for the toolbox: prints each call with its arguments, one line per call.
function r = qoDAQ(varargin)
  words = {};
  for i = 1:numel(varargin)
    a = varargin{i};
    if ischar(a)
      words{end + 1} = a;
    else
      words{end + 1} = sprintf('%.9g', a);
    end
  end
  printf('%s\n', strjoin(words, ' '));
  r = 'module';
end
